// Trimmed lengths, equality and position search on blank-padded texts.
#include "text/fixed_text.h"

#include <cstring>

namespace tarnex::text {

int LENTRM(std::string_view text) {
  constexpr std::string_view kEightBlanks = "        ";
  std::size_t i = text.size();
  // Eight blanks at a time over the padding, then one at a time.
  while (i >= kEightBlanks.size() &&
         std::memcmp(text.data() + i - kEightBlanks.size(), kEightBlanks.data(),
                     kEightBlanks.size()) == 0) {
    i -= kEightBlanks.size();
  }
  while (i >= 1 && text[i - 1] == kBlank) --i;
  return static_cast<int>(i);
}

int LENTR1(std::string_view text) {
  const int length = LENTRM(text);
  return length == 0 ? 1 : length;
}

bool TextEqual(std::string_view a, std::string_view b) {
  const std::string_view shorter = a.size() <= b.size() ? a : b;
  const std::string_view longer = a.size() <= b.size() ? b : a;
  if (longer.substr(0, shorter.size()) != shorter) return false;
  for (std::size_t i = shorter.size(); i < longer.size(); ++i) {
    if (longer[i] != kBlank) return false;
  }
  return true;
}

int TextFind(std::string_view text, std::string_view pattern) {
  const std::size_t at = text.find(pattern);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace tarnex::text
