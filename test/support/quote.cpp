#include "quote.h"

#include <ctype.h>
#include <errno.h>
#include <langinfo.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>
#include <wchar.h>
#include <wctype.h>

#include "diagnostics.h"
#include "gettext.h"

namespace {

struct Slot {
  char *buffer;
  size_t size;
};

// Slot 0 starts in static storage, so a message about a short operand allocates nothing.
char slot0_buffer[256];
Slot slot0 = {slot0_buffer, sizeof slot0_buffer};
Slot *slots = &slot0;
unsigned slot_count = 1;

bool ascii_equal_ignoring_case(const char *a, const char *b) {
  for (;; a++, b++) {
    unsigned char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// A translation of MSGID wins; otherwise the marks follow the locale's character set.
const char *quotation_mark(const char *msgid, bool left) {
  const char *translation = _(msgid);
  if (translation != msgid) return translation;

  const char *charset = nl_langinfo(CODESET);
  if (charset == nullptr || *charset == '\0') charset = "ASCII";
  if (ascii_equal_ignoring_case(charset, "UTF-8")) return left ? "\xe2\x80\x98" : "\xe2\x80\x99";
  if (ascii_equal_ignoring_case(charset, "GB18030")) return left ? "\xa1\xae" : "\xa1\xaf";
  return "'";
}

// Writes into a buffer of fixed size and counts what would not fit, so that the caller can
// retry with a buffer of the size counted.
class Output {
 public:
  Output(char *buffer, size_t size) : buffer_(buffer), size_(size) {}

  void put(char c) {
    if (length_ < size_) buffer_[length_] = c;
    length_++;
  }
  void put(const char *bytes, size_t count) {
    for (size_t i = 0; i < count; i++) put(bytes[i]);
  }
  void put_octal(unsigned char byte) {
    put('\\');
    put(static_cast<char>('0' + (byte >> 6)));
    put(static_cast<char>('0' + ((byte >> 3) & 7)));
    put(static_cast<char>('0' + (byte & 7)));
  }
  void put_octal(const char *bytes, size_t count) {
    for (size_t i = 0; i < count; i++) put_octal(static_cast<unsigned char>(bytes[i]));
  }
  size_t length() const { return length_; }

 private:
  char *buffer_;
  size_t size_;
  size_t length_ = 0;
};

char escape_letter(unsigned char c) {
  switch (c) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\v':
      return 'v';
    default:
      return '\0';
  }
}

// Length of the character at WORD (at most COUNT bytes) and whether it is printable. An invalid
// sequence counts as one unprintable byte, an incomplete one at the end as all remaining bytes.
size_t next_character(const char *word, size_t count, bool *printable) {
  mbstate_t state;
  memset(&state, 0, sizeof state);
  size_t length = 0;
  *printable = true;
  do {
    char32_t c;
    size_t used = mbrtoc32(&c, word + length, count - length, &state);
    if (used == static_cast<size_t>(-1)) {
      *printable = false;
      return length != 0 ? length : 1;
    }
    if (used == static_cast<size_t>(-2)) {
      *printable = false;
      return count;
    }
    if (used == 0) {  // a NUL byte, which cannot occur inside a word
      *printable = false;
      return length + 1;
    }
    if (used != static_cast<size_t>(-3)) length += used;
    if (!iswprint(static_cast<wint_t>(c))) *printable = false;
  } while (!mbsinit(&state) && length < count);
  return length;
}

size_t quote_into(Output *out, const char *word, const char *left, const char *right) {
  const size_t length = strlen(word);
  const size_t right_length = strlen(right);
  const bool single_bytes = MB_CUR_MAX == 1;

  out->put(left, strlen(left));
  size_t i = 0;
  while (i < length) {
    if (right_length != 0 && length - i >= right_length &&
        memcmp(word + i, right, right_length) == 0) {
      out->put('\\');
      out->put(right, right_length);
      i += right_length;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(word[i]);
    if (c == '\\') {
      out->put("\\\\", 2);
      i++;
      continue;
    }
    if (char letter = escape_letter(c)) {
      out->put('\\');
      out->put(letter);
      i++;
      continue;
    }
    if (single_bytes) {
      if (isprint(c))
        out->put(static_cast<char>(c));
      else
        out->put_octal(c);
      i++;
      continue;
    }
    bool printable;
    const size_t n = next_character(word + i, length - i, &printable);
    if (printable)
      out->put(word + i, n);
    else
      out->put_octal(word + i, n);
    i += n;
  }
  out->put(right, right_length);
  out->put('\0');
  return out->length();
}

Slot *slot_at(unsigned index) {
  if (index < slot_count) return &slots[index];

  const size_t count = static_cast<size_t>(index) + 1;
  Slot *grown = static_cast<Slot *>(slots == &slot0 ? malloc(count * sizeof *grown)
                                                    : realloc(slots, count * sizeof *grown));
  if (grown == nullptr) memory_exhausted();
  if (slots == &slot0) grown[0] = slot0;
  for (size_t i = slot_count; i < count; i++) grown[i] = {nullptr, 0};
  slots = grown;
  slot_count = static_cast<unsigned>(count);
  return &slots[index];
}

}  // namespace

const char *quote_operand(unsigned slot_index, const char *word) {
  const int saved_errno = errno;
  /* TRANSLATORS: the opening quotation mark around an operand in a message, for example "„" in
     German. Leave it untranslated to get the marks of the character set. */
  const char *left = quotation_mark(N_("`"), true);
  /* TRANSLATORS: the closing quotation mark around an operand in a message, for example "“" in
     German. */
  const char *right = quotation_mark(N_("'"), false);
  Slot *slot = slot_at(slot_index);

  Output first(slot->buffer, slot->size);
  const size_t needed = quote_into(&first, word, left, right);
  if (needed > slot->size) {
    char *larger = static_cast<char *>(malloc(needed));
    if (larger == nullptr) memory_exhausted();
    if (slot->buffer != slot0_buffer) free(slot->buffer);
    slot->buffer = larger;
    slot->size = needed;
    Output second(slot->buffer, slot->size);
    quote_into(&second, word, left, right);
  }
  errno = saved_errno;
  return slot->buffer;
}
