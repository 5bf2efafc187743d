// A stand-in for the ALSA sequencer, preloaded into Qtractor (LD_PRELOAD):
// Qtractor will not start its engine without a sequencer client, and test
// machines have no /dev/snd/seq. Every sequencer call Qtractor makes on a
// client handle is answered here, by a client that has no peers, receives
// nothing and accepts every event it is given; the real library is never
// handed the made-up handle. Audio, which the tests are about, goes through
// JACK as before. Qtractor 0.9.31's imports decide the list of calls.

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{

struct StandIn
{
    int pipeEnds[2] = {-1, -1}; // read end for polls: never becomes readable
    int nextPort = 0;
    int nextQueue = 0;
};

StandIn* client(snd_seq_t* handle)
{
    return reinterpret_cast<StandIn*>(handle);
}

} // namespace

extern "C"
{

    int snd_seq_open(snd_seq_t** handle, const char*, int, int)
    {
        auto* made = new StandIn;
        if (pipe(made->pipeEnds) != 0)
        {
            delete made;
            return -errno;
        }
        *handle = reinterpret_cast<snd_seq_t*>(made);
        return 0;
    }

    int snd_seq_close(snd_seq_t* handle)
    {
        auto* made = client(handle);
        close(made->pipeEnds[0]);
        close(made->pipeEnds[1]);
        delete made;
        return 0;
    }

    int snd_seq_client_id(snd_seq_t*)
    {
        return 128; // the first number the kernel gives to user clients
    }

    int snd_seq_set_client_name(snd_seq_t*, const char*)
    {
        return 0;
    }

    int snd_seq_poll_descriptors_count(snd_seq_t*, short)
    {
        return 1;
    }

    int snd_seq_poll_descriptors(snd_seq_t* handle, struct pollfd* pfds, unsigned int space, short events)
    {
        if (space < 1)
            return 0;
        pfds[0] = {client(handle)->pipeEnds[0], events, 0};
        return 1;
    }

    int snd_seq_alloc_queue(snd_seq_t* handle)
    {
        return client(handle)->nextQueue++;
    }

    int snd_seq_free_queue(snd_seq_t*, int)
    {
        return 0;
    }

    int snd_seq_set_queue_timer(snd_seq_t*, int, snd_seq_queue_timer_t*)
    {
        return 0;
    }

    int snd_seq_control_queue(snd_seq_t*, int, int, int, snd_seq_event_t*)
    {
        return 0;
    }

    int snd_seq_get_queue_status(snd_seq_t*, int, snd_seq_queue_status_t* status)
    {
        std::memset(status, 0, snd_seq_queue_status_sizeof());
        return 0;
    }

    int snd_seq_get_queue_tempo(snd_seq_t*, int, snd_seq_queue_tempo_t* tempo)
    {
        // 120 beats a minute, 96 ticks a beat, no skew: the kernel's defaults.
        std::memset(tempo, 0, snd_seq_queue_tempo_sizeof());
        snd_seq_queue_tempo_set_tempo(tempo, 500000);
        snd_seq_queue_tempo_set_ppq(tempo, 96);
        snd_seq_queue_tempo_set_skew(tempo, 0x10000);
        snd_seq_queue_tempo_set_skew_base(tempo, 0x10000);
        return 0;
    }

    int snd_seq_set_queue_tempo(snd_seq_t*, int, snd_seq_queue_tempo_t*)
    {
        return 0;
    }

    int snd_seq_create_simple_port(snd_seq_t* handle, const char*, unsigned int, unsigned int)
    {
        return client(handle)->nextPort++;
    }

    int snd_seq_delete_simple_port(snd_seq_t*, int)
    {
        return 0;
    }

    int snd_seq_get_port_info(snd_seq_t*, int port, snd_seq_port_info_t* info)
    {
        std::memset(info, 0, snd_seq_port_info_sizeof());
        snd_seq_port_info_set_port(info, port);
        return 0;
    }

    int snd_seq_set_port_info(snd_seq_t*, int, snd_seq_port_info_t*)
    {
        return 0;
    }

    // No other clients, ports or subscribers.
    int snd_seq_query_next_client(snd_seq_t*, snd_seq_client_info_t*)
    {
        return -ENOENT;
    }

    int snd_seq_query_next_port(snd_seq_t*, snd_seq_port_info_t*)
    {
        return -ENOENT;
    }

    int snd_seq_get_any_client_info(snd_seq_t*, int, snd_seq_client_info_t*)
    {
        return -ENOENT;
    }

    int snd_seq_get_any_port_info(snd_seq_t*, int, int, snd_seq_port_info_t*)
    {
        return -ENOENT;
    }

    int snd_seq_query_port_subscribers(snd_seq_t*, snd_seq_query_subscribe_t*)
    {
        return -ENOENT;
    }

    int snd_seq_subscribe_port(snd_seq_t*, snd_seq_port_subscribe_t*)
    {
        return 0;
    }

    int snd_seq_unsubscribe_port(snd_seq_t*, snd_seq_port_subscribe_t*)
    {
        return 0;
    }

    // Events out are taken and dropped; none come in.
    int snd_seq_event_output(snd_seq_t*, snd_seq_event_t*)
    {
        return 0;
    }

    int snd_seq_event_output_direct(snd_seq_t*, snd_seq_event_t*)
    {
        return 0;
    }

    int snd_seq_drain_output(snd_seq_t*)
    {
        return 0;
    }

    int snd_seq_drop_output(snd_seq_t*)
    {
        return 0;
    }

    int snd_seq_event_input(snd_seq_t*, snd_seq_event_t** event)
    {
        *event = nullptr;
        return -EAGAIN;
    }

    int snd_seq_event_input_pending(snd_seq_t*, int)
    {
        return 0;
    }

    int snd_seq_drop_input(snd_seq_t*)
    {
        return 0;
    }

    int snd_seq_remove_events(snd_seq_t*, snd_seq_remove_events_t*)
    {
        return 0;
    }

} // extern "C"
