// Numeric resource types the packer reads or writes (winuser.h's RT_*).
#pragma once
#include <cstdint>

namespace velpack {

inline constexpr uint32_t kTypeBitmap = 2;
inline constexpr uint32_t kTypeIcon = 3;
inline constexpr uint32_t kTypeDialog = 5;
inline constexpr uint32_t kTypeGroupIcon = 14;
inline constexpr uint32_t kTypeVersion = 16;

} // namespace velpack
