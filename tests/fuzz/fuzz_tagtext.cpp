// Tag texts as the player decodes what a file or a plug-in hands over: the first byte picks the
// encoding (any value; a plug-in may pass one it should not) and the code page of "system"
// texts, the rest is the text. Also the charset detection of untagged text and normalisation.
#include "musicdata/TagText.h"
#include "platform/TextCodec.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int encoding = static_cast<int8_t>(data[0]) % 6;
    const int codePages[] = {1252, 932, 65001, 949};
    textcodec::SetSystemCodePageForTests(codePages[(data[0] >> 6) & 3]);
    const uint8_t* text = data + 1;
    const size_t length = size - 1;
    const std::u16string decoded = DecodeTagText(text, length, encoding);
    DecodeTextToCString(text, length, encoding);
    NormalizeToNfc(decoded);
    std::u16string detected;
    textcodec::DetectAndConvert(std::string_view(reinterpret_cast<const char*>(text), length),
                                &detected);
    return 0;
}
