// model::Texture: a texture slot value of materials and light nodes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace io {
class IBinaryFileW;
} // namespace io

namespace model {

// A file name (empty: the slot is unset), a 4x4 f32 matrix, four settings and
// a channel, which the model carries into the file with their defaults.
class Texture {
public:
    std::string fileName;
    std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<uint32_t, 4> settings = {2, 2, 10, 6};
    uint32_t channel = 0xFFFFFFFFu;

    // An unset texture.
    Texture() = default;
    // A texture of the file with the defaults; null is the unset texture.
    explicit Texture(const char* name) : fileName(name ? name : "") {}
    // A copy takes name, settings and channel; its matrix is the identity.
    Texture(const Texture& other) : fileName(other.fileName), settings(other.settings), channel(other.channel) {}
    // Assignment takes name, settings and channel; the matrix stays.
    Texture& operator=(const Texture& other)
    {
        fileName = other.fileName;
        settings = other.settings;
        channel = other.channel;
        return *this;
    }

    bool isSet() const { return !fileName.empty(); }

    // Names equal byte for byte, settings and channel equal, every matrix
    // float within 1e-5.
    bool operator==(const Texture& other) const;

    // The texture record: u32 channel, the file name lower-cased as a string,
    // 4 x u32 settings, 16 x f32 matrix.
    void write(io::IBinaryFileW& file) const;
};

} // namespace model
