# Called by plot.sh with `data` (the sound test's measurement files) and `out`
# (where the PNGs go). Measured curves are lines, the analogue prototypes dots.

set terminal pngcairo size 1000,620 font ",11" noenhanced
set logscale x
set xrange [20:20000]
set grid xtics ytics mxtics
set xlabel "Hz"
set key outside right top
set xtics ("20" 20, "50" 50, "100" 100, "200" 200, "500" 500, "1k" 1000, "2k" 2000, "5k" 5000, "10k" 10000, "20k" 20000)

resp(name) = sprintf("%s/response_%s_48k.dat", data, name)

set output out."/response-shelves-bell.png"
set title "EQ at 48 kHz: measured path (lines) against analogue prototypes (dots)"
set ylabel "dB"
set yrange [-20:20]
plot for [n in "low_+12_gentle low_-12_bold mid_+12_1k_gentle mid_-18_3k3_bold mid_+18_100_gentle mid_+9_10k_bold high_+12_gentle high_-12_bold"] \
        resp(n) using 1:2 with lines lw 2 title n, \
     for [n in "low_+12_gentle low_-12_bold mid_+12_1k_gentle mid_-18_3k3_bold mid_+18_100_gentle mid_+9_10k_bold high_+12_gentle high_-12_bold"] \
        resp(n) using 1:3 every 3 with points pt 7 ps 0.5 lc rgb "black" notitle

set output out."/response-filters.png"
set title "High- and low-pass at 48 kHz (with the 8 Hz DC blocker): path (lines), prototypes (dots)"
set yrange [-40:3]
plot for [n in "hpf_20 hpf_150 hpf_500 lpf_2k lpf_8k lpf_20k all_bold"] \
        resp(n) using 1:2 with lines lw 2 title n, \
     for [n in "hpf_20 hpf_150 hpf_500 lpf_2k lpf_8k lpf_20k all_bold"] \
        resp(n) using 1:3 every 3 with points pt 7 ps 0.5 lc rgb "black" notitle

set output out."/response-error.png"
set title "Path minus prototype, every setting, 48 kHz (solid) and 96 kHz (dashed); limits 0.1 dB to 10 kHz, 0.5 dB to 18 kHz"
set xrange [20:18000]
set yrange [-0.15:0.15]
set ylabel "dB"
all = "flat low_+12_gentle low_-12_bold mid_+12_1k_gentle mid_-18_3k3_bold mid_+18_100_gentle mid_+9_10k_bold high_+12_gentle high_-12_bold hpf_20 hpf_150 hpf_500 lpf_2k lpf_8k lpf_20k all_bold"
plot for [n in all] sprintf("%s/response_%s_48k.dat", data, n) using 1:($2-$3) with lines lw 1.5 title n, \
     for [n in all] sprintf("%s/response_%s_96k.dat", data, n) using 1:($2-$3) with lines dt 2 lw 1 notitle

set xrange [20:22050]
set yrange [-200:5]
set ylabel "dB relative to the fundamental"
spectrum(mode, f, rate) = sprintf("%s/spectrum_%s_%d_%d.dat", data, mode, f, rate)

set output out."/spectrum-sat-4987-44k1.png"
set title "Sat, drive 1, 4987 Hz at -6 dBFS, 44.1 kHz: anti-aliased path against a plain waveshaper, both 8x"
plot spectrum("Sat", 4987, 44100) using 1:3 with lines lc rgb "#d08080" title "plain waveshaper", \
     spectrum("Sat", 4987, 44100) using 1:2 with lines lc rgb "#2050a0" title "path"

set output out."/spectrum-tape-4987-48k.png"
set title "Tape, drive 1, 4987 Hz at -6 dBFS, 48 kHz: anti-aliased path against a plain waveshaper, both 8x"
set xrange [20:24000]
plot spectrum("Tape", 4987, 48000) using 1:3 with lines lc rgb "#d08080" title "plain waveshaper", \
     spectrum("Tape", 4987, 48000) using 1:2 with lines lc rgb "#2050a0" title "path"
