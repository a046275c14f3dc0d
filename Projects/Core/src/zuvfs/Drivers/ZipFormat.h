// The records of a zip archive that the zip driver reads: signatures, sizes
// and the little-endian fields inside them.
#pragma once

#include <cstdint>

namespace zuvfs::zip {

constexpr uint32_t END_SIGNATURE = 0x06054b50;        // end of central directory record
constexpr uint32_t LOCATOR64_SIGNATURE = 0x07064b50;  // ZIP64 end of central directory locator
constexpr uint32_t END64_SIGNATURE = 0x06064b50;      // ZIP64 end of central directory record
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014b50;    // central directory file header
constexpr uint32_t LOCAL_SIGNATURE = 0x04034b50;      // local file header

constexpr uint64_t END_SIZE = 22;
constexpr uint64_t LOCATOR64_SIZE = 20;
constexpr uint64_t END64_SIZE = 56;
constexpr uint64_t CENTRAL_SIZE = 46;
constexpr uint64_t LOCAL_SIZE = 30;

constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;
constexpr uint32_t FOLDER_ATTRIBUTE = 0x10;
constexpr uint16_t ENCRYPTED_FLAG = 0x0001;

constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;

// Fields that hold all ones stand for a ZIP64 value.
constexpr uint16_t SATURATED16 = 0xFFFF;
constexpr uint32_t SATURATED32 = 0xFFFFFFFF;

inline uint16_t u16(const uint8_t* p) noexcept { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t u32(const uint8_t* p) noexcept { return u16(p) | uint32_t(u16(p + 2)) << 16; }
inline uint64_t u64(const uint8_t* p) noexcept { return u32(p) | uint64_t(u32(p + 4)) << 32; }

} // namespace zuvfs::zip
