#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Windows code pages (1250-1258, 874, the DOS pages 437 and 850, the East Asian double-byte
// pages, Mac Roman and a few others) decoded to UTF-8 through ICU.
namespace text {

class CodePageDecoder {
  public:
    CodePageDecoder();
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // `bytes` in the Windows code page `code_page` as UTF-8. Bytes that the code page does not
    // map are dropped. A code page that ICU does not know is read as windows-1252.
    std::string decode(std::string_view bytes, int code_page);

    // True when ICU has a converter for `code_page`.
    static bool known(int code_page);

  private:
    struct Converter;
    Converter& converter(int code_page);
    std::map<int, std::shared_ptr<Converter>> converters_;  // unknown pages share windows-1252
};

// `bytes` in the character set named `charset` (an IANA or ICU name such as "windows-1251",
// "ISO-8859-2", "Shift_JIS", "UTF-16LE") as UTF-8, unmapped bytes dropped; nothing when ICU
// knows no such character set. ISO-8859-1 and US-ASCII are read as windows-1252.
std::optional<std::string> decode_named_charset(std::string_view bytes, std::string_view charset);

}  // namespace text
