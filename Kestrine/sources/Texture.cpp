#include "Texture.h"

#include "io/BinaryFile.h"
#include "zu/LowerCase.h"

#include <bit>
#include <cmath>

namespace model {

bool Texture::operator==(const Texture& other) const
{
    if (fileName != other.fileName || settings != other.settings || channel != other.channel)
        return false;
    for (size_t i = 0; i < matrix.size(); ++i)
        if (!(std::fabs(matrix[i] - other.matrix[i]) <= 1e-5f))
            return false;
    return true;
}

void Texture::write(io::IBinaryFileW& file) const
{
    io::writeU32(file, channel);
    // Texture names are looked up case-insensitively: the file holds them
    // lower-cased, the texture keeps the name it was given.
    file.writeString(zu::utf8_to_lower(fileName).c_str());
    for (uint32_t setting : settings)
        io::writeU32(file, setting);

    uint8_t bytes[64];
    for (size_t i = 0; i < matrix.size(); ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(matrix[i]);
        for (size_t b = 0; b < 4; ++b)
            bytes[4 * i + b] = uint8_t(bits >> (8 * b));
    }
    file.write(bytes, sizeof bytes);
}

} // namespace model
