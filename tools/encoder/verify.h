// Checks a stream against the bytes it must restore, with the launcher's own
// streaming restore, holding a few pieces whatever the data's size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vel_encode {

// True when CtDecompress(stream, capacity = size) would succeed and write
// exactly data[0..size). The data is restored and compared in pieces of at
// most `piece` bytes (256 to 16 MiB), so it never exists whole.
bool RestoresTo(const uint8_t* stream, size_t streamSize, const uint8_t* data, size_t size,
                size_t piece = size_t(64) << 10);

// The same check for a stream made piece by piece beside the data it must
// restore: each piece of the data is handed in before the pieces of the stream
// that restore it, and waits until they have. The memory held is the data not
// restored yet and a few pieces of the restore.
class PieceCheck {
  public:
    explicit PieceCheck(size_t size);
    ~PieceCheck();
    PieceCheck(const PieceCheck&) = delete;
    PieceCheck& operator=(const PieceCheck&) = delete;

    void Data(const uint8_t* bytes, size_t size);
    // False once the stream restores anything but the data.
    bool Stream(const uint8_t* bytes, size_t size);
    // The stream has ended: true when it restored exactly the data.
    bool End();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vel_encode
