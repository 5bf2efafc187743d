/*
 * Hosts a built LV2 bundle in this process. It reads manifest.ttl for the binary and the plug-in
 * URI, dlopens the binary, picks the matching descriptor and instantiates it with a URID map and
 * the block-length options. It then connects every port described in dsp.ttl to buffers owned by
 * the object. Messages are queued as raw atom bytes in `pending` and copied into the input
 * sequence when a block runs; the output sequence is parsed back into patch:Set reports. One URID
 * table serves the plug-in, its UI and the message encoding. A construction failure is kept in
 * `failure`, after which run, saveState and the restores do nothing.
 */
#include "Lv2Instance.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <lv2/state/state.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <regex>

namespace vemo::e2e
{

namespace
{

// Room for the plug-in's messages in one block: far more than fourteen patch:Set.
constexpr size_t outputBytes = 65536;

// Rounds up to the next multiple of eight, the alignment atoms keep inside sequences and objects:
// 13 gives 16, 16 stays 16, 0 stays 0.
size_t padded(size_t size)
{
    return (size + 7) & ~size_t{7};
}

// Appends the value's bytes in native byte order; here it is only given integers and floats.
template <typename T>
void append(std::vector<uint8_t>& bytes, const T& value)
{
    const auto* begin = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), begin, begin + sizeof(T));
}

// Zero-fills to the next 8-byte boundary so the next property or event starts aligned.
void pad(std::vector<uint8_t>& bytes)
{
    bytes.resize(padded(bytes.size()), 0);
}

// Copies instead of casting, since the byte buffers give no alignment for `T`.
template <typename T>
T readAt(const uint8_t* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

struct DescribedPort
{
    uint32_t index = 0;
    float defaultValue = 0.0f;
    // Set only when the block says "lv2:InputPort , lv2:ControlPort" in exactly that order and
    // spacing.
    bool controlInput = false;
};

// The bodies of the top-level [ ... ] blocks after "lv2:port" in a
// description (a port's block may hold blocks of its own: scale points).
std::vector<std::string> portBlocks(const std::string& text)
{
    std::vector<std::string> blocks;
    // The port list, not a parameter's lv2:portProperty before it.
    const auto start = text.find("lv2:port [");
    // `depth` counts open brackets; `open` is the index just after the '[' of the current
    // top-level block. For "lv2:port [ a [ b ] ] , [ c ] ." the blocks are " a [ b ] " and " c ".
    int depth = 0;
    size_t open = 0;
    // Without a port list the loop starts at the end, and no blocks are returned.
    for (size_t at = start == std::string::npos ? text.size() : start; at < text.size(); ++at)
    {
        // An unmatched quote jumps to the end of the text, which ends the loop.
        if (text[at] == '"')
            at = std::min(text.find('"', at + 1), text.size()); // labels may hold brackets
        else if (text[at] == '[' && depth++ == 0)
            open = at + 1;
        else if (text[at] == ']' && --depth == 0)
            blocks.push_back(text.substr(open, at - open));
        else if (text[at] == '.' && depth == 0)
            break; // the end of the plug-in's statement
    }
    return blocks;
}

// Port symbol -> index and default, from the bundle's description of the plug-in.
std::map<std::string, DescribedPort> describedPorts(const juce::File& bundle)
{
    // Port data comes from dsp.ttl inside the bundle, found by text and regex matching rather than
    // by a Turtle parser.
    const auto text = bundle.getChildFile("dsp.ttl").loadFileAsString().toStdString();
    std::map<std::string, DescribedPort> ports;
    const std::regex index(R"(lv2:index (\d+))");
    const std::regex symbol(R"!(lv2:symbol "(\w+)")!");
    const std::regex defaultValue(R"(lv2:default ([-+0-9.eE]+))");
    for (const auto& body : portBlocks(text))
    {
        std::smatch i, s, d;
        // A block without both an index and a symbol is left out of the table.
        if (!std::regex_search(body, i, index) || !std::regex_search(body, s, symbol))
            continue;
        // A symbol seen twice keeps the later block's index and flags.
        auto& port = ports[s[1].str()];
        port.index = static_cast<uint32_t>(std::stoul(i[1].str()));
        port.controlInput = body.find("lv2:InputPort , lv2:ControlPort") != std::string::npos;
        // Without an lv2:default the value stays 0. std::stof reads only the leading number of the
        // match.
        if (std::regex_search(body, d, defaultValue))
            port.defaultValue = std::stof(d[1].str());
    }
    return ports;
}

} // namespace

// Everything the instance's features point into. It lives on the heap and its vectors are not
// resized after instantiate, so those addresses stay fixed.
struct Lv2Instance::Library
{
    void* handle = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle instance = nullptr;
    LV2_URID_Map mapFeature{};
    std::vector<uint64_t> blockLength; // the option's value, 8-byte aligned
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    // Pointers into `features`, ended by a null entry.
    std::vector<const LV2_Feature*> featureList;
};

// `input` and `output` are uint64_t words, so each atom buffer is outputBytes long and 8-byte
// aligned.
Lv2Instance::Lv2Instance(const juce::File& bundle, double sampleRate, int maxBlock,
                         const std::optional<BlockLength>& announced)
    : library(std::make_unique<Library>())
    , input(outputBytes / 8)
    , output(outputBytes / 8)
    , blockLimit(maxBlock)
{
    const auto manifest = bundle.getChildFile("manifest.ttl").loadFileAsString();
    // The binary is the text between the first "lv2:binary <" and the next '>'. The URI is the
    // first "<...>" that starts a line.
    const auto binary =
        manifest.fromFirstOccurrenceOf("lv2:binary <", false, false).upToFirstOccurrenceOf(">", false, false);
    const auto uri =
        manifest.fromFirstOccurrenceOf("\n<", false, false).upToFirstOccurrenceOf(">", false, false);
    pluginUri = uri.toStdString();
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than mid-run.
    // RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
    library->handle =
        dlopen(bundle.getChildFile(binary).getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (library->handle == nullptr)
    {
        failure = std::string("cannot open the plug-in's library: ") + dlerror();
        return;
    }
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library->handle, "lv2_descriptor"));
    // Asks for descriptors 0, 1, 2, … until one has the manifest's URI or the list ends. If the
    // entry point is missing, the loop never runs and the failure below reports it.
    for (uint32_t i = 0; entry != nullptr && library->descriptor == nullptr; ++i)
    {
        const auto* descriptor = entry(i);
        if (descriptor == nullptr)
            break;
        if (uri == descriptor->URI)
            library->descriptor = descriptor;
    }
    if (library->descriptor == nullptr)
    {
        failure = "no plug-in " + uri.toStdString() + " in " + binary.toStdString();
        return;
    }

    // The map callback gets `this` back as its handle. Copying is deleted, and with it the
    // implicit move, so the pointer stays valid.
    library->mapFeature.handle = this;
    library->mapFeature.map = [](LV2_URID_Map_Handle handle, const char* text)
    { return static_cast<Lv2Instance*>(handle)->map(text); };
    // By default the block length is an atom:Int holding maxBlock: 512 is stored as the four
    // native bytes of int32 512.
    auto blockLength = announced.value_or(BlockLength{LV2_ATOM__Int, {}});
    if (!announced)
    {
        const auto samples = static_cast<int32_t>(maxBlock);
        blockLength.value.resize(sizeof(samples));
        std::memcpy(blockLength.value.data(), &samples, sizeof(samples));
    }
    // Whole words with one to spare, zero-filled, so data() is usable even for an empty value. A
    // 4-byte value takes 2 words.
    library->blockLength.resize((blockLength.value.size() + 7) / 8 + 1);
    std::memcpy(library->blockLength.data(), blockLength.value.data(), blockLength.value.size());
    if (!blockLength.type.empty())
        library->options.push_back({LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength),
                                    static_cast<uint32_t>(blockLength.value.size()), map(blockLength.type),
                                    library->blockLength.data()});
    // The all-zero option ends the list.
    library->options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    library->features = {{LV2_URID__map, &library->mapFeature}, {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
    // With optionsFeature false, even a built block-length option is never offered.
    if (blockLength.optionsFeature)
        library->features.push_back({LV2_OPTIONS__options, library->options.data()});
    // `features` must not grow after this, since `featureList` holds addresses into it.
    for (auto& feature : library->features)
        library->featureList.push_back(&feature);
    library->featureList.push_back(nullptr);

    const auto path = bundle.getFullPathName() + "/";
    library->instance = library->descriptor->instantiate(library->descriptor, sampleRate, path.toRawUTF8(),
                                                         library->featureList.data());
    if (library->instance == nullptr)
    {
        failure = "the plug-in refused to instantiate";
        return;
    }

    // `portIndices` is filled before the checks below, so portIndex answers even when a fixed port
    // is missing.
    const auto ports = describedPorts(bundle);
    for (const auto& [symbol, port] : ports)
        portIndices[symbol] = port.index;
    const std::vector<std::string> fixed{"audio_in_1", "audio_in_2", "audio_out_1",  "audio_out_2", "in",
                                         "out",        "latency",    "freeWheeling", "enabled"};
    // Each missing fixed port overwrites `failure`, so the last one missing is the one reported.
    for (const auto& symbol : fixed)
        if (ports.count(symbol) == 0)
            failure = "no port " + symbol + " in the plug-in's description";
    if (!failure.empty())
        return;

    // Buffers 0–1 are the inputs and 2–3 the outputs, maxBlock zeroed floats each, so the input is
    // silence until a test writes to it.
    audio.assign(4, std::vector<float>(static_cast<size_t>(maxBlock), 0.0f));
    const auto connect = [&](const std::string& symbol, void* data)
    { library->descriptor->connect_port(library->instance, ports.at(symbol).index, data); };
    for (const auto& [symbol, port] : ports)
    {
        // Only parameter ports go into `controls`: input control ports that are not among the
        // fixed ones.
        if (!port.controlInput || std::find(fixed.begin(), fixed.end(), symbol) != fixed.end())
            continue;
        controls[symbol] = port.defaultValue;
        // A std::map never moves its elements as others are added, so each connected pointer stays
        // valid.
        connect(symbol, &controls[symbol]);
    }
    connect("audio_in_1", audio[0].data());
    connect("audio_in_2", audio[1].data());
    connect("audio_out_1", audio[2].data());
    connect("audio_out_2", audio[3].data());
    connect("in", input.data());
    connect("out", output.data());
    connect("latency", &latency);
    connect("freeWheeling", &freeWheeling);
    connect("enabled", &enabled);
    // activate is optional in a descriptor, so it is only called when present.
    if (library->descriptor->activate != nullptr)
        library->descriptor->activate(library->instance);
}

// Deactivation is skipped when the plug-in gives no function for it. cleanup always runs once an
// instance exists.
Lv2Instance::~Lv2Instance()
{
    if (library->instance != nullptr)
    {
        if (library->descriptor->deactivate != nullptr)
            library->descriptor->deactivate(library->instance);
        library->descriptor->cleanup(library->instance);
    }
    // The library stays loaded: the framework inside it keeps threads and
    // statics that end with the process.
}

// IDs count up from 1 in first-seen order, so 0 is never returned. The transparent comparator lets
// a string_view be looked up without building a string. `names` is the reverse table that run
// uses.
uint32_t Lv2Instance::map(std::string_view uri)
{
    if (const auto it = uris.find(uri); it != uris.end())
        return it->second;
    const auto id = static_cast<uint32_t>(uris.size() + 1);
    uris.emplace(uri, id);
    names[id] = uri;
    return id;
}

// Layout: 8-byte frame time 0, then the atom header (size, type), then the object body (id,
// otype), then the properties. A patch:Get with no properties takes 24 bytes, with a size of 8.
void Lv2Instance::queueObject(uint32_t otype, const std::vector<uint8_t>& properties)
{
    // An event: frame time, then an atom:Object (id 0, otype) with its properties.
    append(pending, int64_t{0});
    // The atom size counts the object body and the properties, not the atom header itself.
    append(pending, static_cast<uint32_t>(sizeof(LV2_Atom_Object_Body) + properties.size()));
    append(pending, map(LV2_ATOM__Object));
    append(pending, uint32_t{0});
    append(pending, otype);
    pending.insert(pending.end(), properties.begin(), properties.end());
    pad(pending);
}

// Each property is key, context 0, value atom size, value atom type and value, padded to 8. The
// URID and the float each take 16 + 4 + 4 padding = 24 bytes. The whole patch:Set event is 8 + 8 +
// 8 + 48 = 72 bytes.
void Lv2Instance::sendSet(const std::string& property, float value)
{
    std::vector<uint8_t> body;
    append(body, map(LV2_PATCH__property));
    append(body, uint32_t{0});
    append(body, static_cast<uint32_t>(sizeof(uint32_t)));
    append(body, map(LV2_ATOM__URID));
    append(body, map(property));
    pad(body);
    append(body, map(LV2_PATCH__value));
    append(body, uint32_t{0});
    append(body, static_cast<uint32_t>(sizeof(float)));
    append(body, map(LV2_ATOM__Float));
    append(body, value);
    pad(body);
    queueObject(map(LV2_PATCH__Set), body);
}

void Lv2Instance::sendGet()
{
    queueObject(map(LV2_PATCH__Get), {});
}

// A block longer than the audio buffers (`blockLimit`) is refused and returns no reports.
std::vector<Lv2Instance::Report> Lv2Instance::run(int samples)
{
    std::vector<Report> reports;
    if (!failure.empty() || samples > blockLimit)
        return reports;

    // In: a sequence of the queued events.
    auto* in = reinterpret_cast<uint8_t*>(input.data());
    // The sequence size counts its body header (unit and pad, 8 bytes) plus the queued events.
    const auto inHeader = LV2_Atom_Sequence{
        {static_cast<uint32_t>(sizeof(LV2_Atom_Sequence_Body) + pending.size()), map(LV2_ATOM__Sequence)},
        {0, 0}};
    std::memcpy(in, &inHeader, sizeof(inHeader));
    // An empty vector's data may be null, which memcpy must not be given.
    if (!pending.empty())
        std::memcpy(in + sizeof(inHeader), pending.data(),
                    std::min(pending.size(), outputBytes - sizeof(inHeader)));
    // Cleared here, so each queued message goes into exactly one block.
    pending.clear();

    // Out: an empty chunk holding the space the plug-in may fill.
    auto* out = reinterpret_cast<uint8_t*>(output.data());
    // The output starts as an atom:Chunk whose size is the room left after the atom header; the
    // plug-in rewrites this header with what it wrote.
    const auto outHeader = LV2_Atom_Sequence{
        {static_cast<uint32_t>(outputBytes - sizeof(LV2_Atom)), map(LV2_ATOM__Chunk)}, {0, 0}};
    std::memcpy(out, &outHeader, sizeof(outHeader));

    library->descriptor->run(library->instance, static_cast<uint32_t>(samples));

    const auto sequence = readAt<LV2_Atom>(out);
    // A header that is not a Sequence yields no reports.
    if (sequence.type != map(LV2_ATOM__Sequence))
        return reports;
    // The size is clamped to the buffer, so the walk never reads past it.
    const size_t end = std::min(outputBytes, sizeof(LV2_Atom) + sequence.size);
    // Events start right after the 16-byte sequence header. Each step jumps to the padded end of
    // the current event's body.
    for (size_t at = sizeof(LV2_Atom_Sequence); at + sizeof(LV2_Atom_Event) <= end;)
    {
        const auto event = readAt<LV2_Atom_Event>(out + at);
        const size_t bodyAt = at + sizeof(LV2_Atom_Event);
        // The next position is computed before filtering, so skipped events still advance the
        // walk.
        at = padded(bodyAt + event.body.size);
        if (event.body.type != map(LV2_ATOM__Object) ||
            readAt<LV2_Atom_Object_Body>(out + bodyAt).otype != map(LV2_PATCH__Set))
            continue;

        Report report;
        bool hasValue = false;
        const size_t objectEnd = bodyAt + event.body.size;
        // Properties follow the 8-byte object body. Each is 16 bytes of key, context and value
        // atom header, then its value, padded.
        for (size_t p = bodyAt + sizeof(LV2_Atom_Object_Body);
             p + sizeof(LV2_Atom_Property_Body) <= objectEnd;)
        {
            const auto property = readAt<LV2_Atom_Property_Body>(out + p);
            const size_t valueAt = p + sizeof(LV2_Atom_Property_Body);
            if (property.key == map(LV2_PATCH__property) && property.value.type == map(LV2_ATOM__URID))
                report.property = names[readAt<uint32_t>(out + valueAt)];
            if (property.key == map(LV2_PATCH__value) && property.value.type == map(LV2_ATOM__Float))
            {
                report.value = readAt<float>(out + valueAt);
                hasValue = true;
            }
            p = padded(valueAt + property.value.size);
        }
        // Only a patch:Set carrying both a URID property and a float value becomes a report.
        if (hasValue && !report.property.empty())
            reports.push_back(report);
    }
    return reports;
}

void* Lv2Instance::libraryHandle() const noexcept
{
    return library->handle;
}

void* Lv2Instance::instanceHandle() const noexcept
{
    return library->instance;
}

void* Lv2Instance::uridMap() const noexcept
{
    // Points into `library`, so it is valid for as long as this object lives.
    return &library->mapFeature;
}

std::optional<uint32_t> Lv2Instance::portIndex(const std::string& symbol) const
{
    const auto it = portIndices.find(symbol);
    // nullopt for a symbol the description does not list.
    return it != portIndices.end() ? std::optional<uint32_t>(it->second) : std::nullopt;
}

std::vector<std::string> Lv2Instance::controlSymbols() const
{
    std::vector<std::string> symbols;
    // In std::map order, so the symbols come out sorted.
    for (const auto& entry : controls)
        symbols.push_back(entry.first);
    return symbols;
}

namespace
{

// What the state interface's callbacks see: the properties stored, or those
// to hand back, by key.
struct StateProperties
{
    std::map<uint32_t, std::pair<uint32_t, std::vector<uint8_t>>> byKey; // key -> type, value
};

const LV2_State_Interface* stateInterface(const LV2_Descriptor* descriptor)
{
    // Null when the descriptor has no extension_data or the plug-in does not provide the state
    // interface.
    return descriptor->extension_data == nullptr
               ? nullptr
               : static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
}

} // namespace

std::string Lv2Instance::saveState()
{
    const auto* state = failure.empty() ? stateInterface(library->descriptor) : nullptr;
    if (state == nullptr)
        return {};
    StateProperties stored;
    const LV2_State_Store_Function store =
        [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
    {
        const auto* bytes = static_cast<const uint8_t*>(value);
        static_cast<StateProperties*>(handle)->byKey[key] = {type, std::vector<uint8_t>(bytes, bytes + size)};
        return LV2_STATE_SUCCESS;
    };
    const LV2_Feature* none[] = {nullptr};
    state->save(library->instance, store, &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, none);
    // Only the property keyed `pluginUri` + ":StateString" is read, and only when it is an
    // atom:String.
    const auto it = stored.byKey.find(map(pluginUri + ":StateString"));
    if (it == stored.byKey.end() || it->second.first != map(LV2_ATOM__String))
        return {};
    const auto& text = it->second.second;
    // Stops at the first NUL byte, so the terminator of a string atom is left out: the bytes
    // "ab\0" give "ab".
    return std::string(text.begin(), std::find(text.begin(), text.end(), uint8_t{0}));
}

namespace
{

bool restoreProperties(const LV2_Descriptor* descriptor, LV2_Handle instance, StateProperties& properties)
{
    const auto* state = stateInterface(descriptor);
    if (state == nullptr)
        return false;
    // Hands out pointers into `properties`, valid only during the restore call. A key not offered
    // returns null, so the plug-in sees it as missing.
    const LV2_State_Retrieve_Function retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size,
                                                    uint32_t* type, uint32_t* flags) -> const void*
    {
        auto& byKey = static_cast<StateProperties*>(handle)->byKey;
        const auto it = byKey.find(key);
        if (it == byKey.end())
            return nullptr;
        *size = it->second.second.size();
        *type = it->second.first;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return it->second.second.data();
    };
    const LV2_Feature* none[] = {nullptr};
    // True only when the plug-in reports LV2_STATE_SUCCESS. Without a state interface the result
    // is false.
    return state->restore(instance, retrieve, &properties, 0, none) == LV2_STATE_SUCCESS;
}

} // namespace

bool Lv2Instance::restoreState(const std::string& text)
{
    if (!failure.empty())
        return false;
    StateProperties properties;
    std::vector<uint8_t> value(text.begin(), text.end());
    // A NUL terminator is added, matching what saveState strips off.
    value.push_back(0);
    properties.byKey[map(pluginUri + ":StateString")] = {map(LV2_ATOM__String), value};
    return restoreProperties(library->descriptor, library->instance, properties);
}

bool Lv2Instance::restoreProgram(int index)
{
    if (!failure.empty())
        return false;
    StateProperties properties;
    // The index is stored as a 4-byte atom:Int in native byte order: 3 becomes int32 3 under
    // `pluginUri` + ":Program".
    const auto program = static_cast<int32_t>(index);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&program);
    properties.byKey[map(pluginUri + ":Program")] = {map(LV2_ATOM__Int),
                                                     std::vector<uint8_t>(bytes, bytes + sizeof(program))};
    return restoreProperties(library->descriptor, library->instance, properties);
}

} // namespace vemo::e2e
