// url_encode(text): percent-encoding for a query value. Letters, digits and ! ' ( ) * - . _ stay as
// they are; every other character is written as "%" and two upper-case hexadecimal digits. A
// character outside ASCII is written as the escapes of its UTF-8 bytes ("é" gives "%C3%A9"), the
// form every browser reads.
#include <string>

#include "game/kit/builtins.h"
#include "game/kit/kit.h"

namespace {

bool Plain(unsigned char ch) {
  if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) return true;
  switch (ch) {
    case '!':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '_': return true;
    default: return false;
  }
}

}  // namespace

KQL_SCRIPT(kql_Script_url_encode) {
  // The text as the string built-ins read it: a number is encoded as its text (12 gives "12", 1.5
  // gives "1.50"); a value of another kind (undefined, an array) is their reader's run-time error and
  // encodes as nothing.
  if (bi::string_length(c, args[0]).Num() <= 0) return kq::Value("");
  kq::Value text = kq::Text(args[0]);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : text.Str()) {
    if (Plain(ch)) {
      out += char(ch);
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return kq::Value(out);
}
