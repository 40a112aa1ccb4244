#include "client_identity.h"

namespace client {

std::string IdentityText(const ReaderInfo& info)
{
    std::string text;
    for (const uint8_t* block : {info.block_a, info.block_b}) {
        for (size_t i = 0; i < sizeof info.block_a; ++i) {
            const char c = static_cast<char>(block[i]);
            if (c >= 0x20 && c < 0x7F) {
                text.push_back(c);
            } else if (!text.empty() && text.back() != ' ') {
                text.push_back(' ');
            }
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

}  // namespace client
