// Compressing encoder of the packer: turns an entry's bytes into a stream of
// up to three stages (run-length, back-reference, rank code) that the
// launcher's decompressor restores with capacity = the entry's size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vel_encode {

struct EncodeOptions {
    // Rounds of back-reference parsing priced by the rank code of the round
    // before (the first round prices every byte at 8 bits).
    int passes = 3;
    // Shortest run (repeats of the last literal) handed to the run-length
    // stage; each value is tried, 0 stands for "no run-length stage", and a
    // value that saves nothing falls back to 0.
    std::vector<int> runThresholds = {3};
    // How many of the rarest bytes are tried as back-reference escape.
    int escapeCandidates = 1;
    // Inputs smaller than this may go without the run-length stage (when it
    // saves less than a fifth of them); each escape is tried by a greedy
    // parse first, and only the one whose greedy stream is smallest by
    // optimal rounds (passes - 1 of them, the first priced by that greedy
    // stream). Trying a second escape candidate too would make packing many
    // small files slower for 0.02% of their size.
    size_t thoroughBelow = 256 * 1024;
    // From this input size on, references of an earlier round that are the
    // best so far are not kept while the next round runs, but made again
    // in the rare case that they stay the best: memory for time.
    size_t keepFewFrom = 8 * 1024 * 1024;
    // 0: back references by optimal parsing; otherwise by greedy matching
    // over this many earlier positions, `lazy` trying the next one first.
    int greedyProbes = 0;
    bool lazy = false;
    // False: no back-reference stage at all, only runs and the rank code.
    bool backRefs = true;
};

// From this input size on, the first parse is priced by a guess at the rank
// code instead of 8 bits a byte, which saves one round for nearly the same
// result.
constexpr size_t kGuessPricesFrom = 64 * 1024;

// Compression levels: 1 the fastest ... 9 the smallest, the default.
constexpr int kFastestLevel = 1;
constexpr int kDefaultLevel = 9;
// The options of a level from 1 to 9 (others are clamped).
EncodeOptions LevelOptions(int level);

// A complete compressed stream (flags byte, escapes, stage data) for
// `size` bytes, already decoded again and compared; empty when it would not
// be smaller than the bytes themselves (the entry is then stored), when
// `size` is 0 or too large for the format's 32-bit sizes. Thread-safe.
std::vector<uint8_t> EncodeStream(const uint8_t* data, size_t size, const EncodeOptions& options = EncodeOptions());

// EncodeStream over many buffers with up to `threads` worker threads (0: one
// per processor). Results come back in the order of the inputs.
std::vector<std::vector<uint8_t>> EncodeStreams(const std::vector<std::pair<const uint8_t*, size_t>>& inputs,
                                                const EncodeOptions& options = EncodeOptions(), unsigned threads = 0);

} // namespace vel_encode
