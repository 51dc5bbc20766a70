// The primaries: file, string and descriptor tests of one operand, and string, integer and file
// comparisons of two. A failing system query only makes a test false; it is never reported.

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics.h"
#include "gettext.h"
#include "quote.h"
#include "test.h"

namespace {

ExpressionState &s = expression_state;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The cast is needed because isblank is undefined for negative values other than EOF, and char may
// be signed.
bool is_locale_blank(char c) { return isblank(static_cast<unsigned char>(c)) != 0; }

bool stat_ok(const char *path, struct stat *st) { return stat(path, st) == 0; }

// The type is a field of the mode, not a set of independent bits, so it is masked and compared
// whole. stat follows symbolic links, so a link counts as its target.
bool has_type(const char *path, mode_t type) {
  struct stat st;
  return stat_ok(path, &st) && (st.st_mode & S_IFMT) == type;
}

bool has_mode_bit(const char *path, mode_t bit) {
  struct stat st;
  return stat_ok(path, &st) && (st.st_mode & bit) != 0;
}

// lstat looks at the link itself; with stat the answer would always be false.
bool is_symbolic_link(const char *path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

/// Orders two time stamps, seconds first.
int compare_times(const struct timespec &a, const struct timespec &b) {
  if (a.tv_sec != b.tv_sec) return a.tv_sec < b.tv_sec ? -1 : 1;
  if (a.tv_nsec != b.tv_nsec) return a.tv_nsec < b.tv_nsec ? -1 : 1;
  return 0;
}

bool owned_by_effective_user(const char *path) {
  struct stat st;
  if (!stat_ok(path, &st)) return false;
  // An id of -1 counts as a failure only together with errno, which therefore has to be cleared
  // before the call.
  errno = 0;
  const uid_t uid = geteuid();
  if (uid == static_cast<uid_t>(-1) && errno != 0) return false;
  return st.st_uid == uid;
}

bool owned_by_effective_group(const char *path) {
  struct stat st;
  if (!stat_ok(path, &st)) return false;
  errno = 0;
  const gid_t gid = getegid();
  if (gid == static_cast<gid_t>(-1) && errno != 0) return false;
  return st.st_gid == gid;
}

// A word that is no integer ends in parse_integer's diagnostic, but a number outside 0 to INT_MAX
// is just no terminal. The range check precedes the cast, which could otherwise turn a large
// number into some valid descriptor.
bool is_terminal_descriptor(const char *operand) {
  const char *text = parse_integer(operand);
  errno = 0;
  const long fd = strtol(text, nullptr, 10);
  return errno != ERANGE && fd >= 0 && fd <= INT_MAX && isatty(static_cast<int>(fd));
}

// An existing file is newer than a missing one, and two missing files make all three operators
// false. For -ef the device is compared too, since inode numbers are unique only within one file
// system.
bool file_comparison(const char *op, const char *left, const char *right) {
  struct stat left_st, right_st;
  const bool left_exists = stat_ok(left, &left_st);
  const bool right_exists = stat_ok(right, &right_st);
  if (strcmp(op, "-nt") == 0)
    return left_exists && (!right_exists || compare_times(left_st.st_mtim, right_st.st_mtim) > 0);
  if (strcmp(op, "-ot") == 0)
    return right_exists && (!left_exists || compare_times(left_st.st_mtim, right_st.st_mtim) < 0);
  return left_exists && right_exists && left_st.st_dev == right_st.st_dev &&
         left_st.st_ino == right_st.st_ino;
}

bool integer_comparison(const char *op, const char *left, const char *right, bool left_is_length,
                        bool right_is_length) {
  // Declared at this level because a and b may point into these buffers until the comparison is
  // done.
  char left_length[21], right_length[21];
  const char *a = left_is_length ? decimal_length(left, left_length) : parse_integer(left);
  const char *b = right_is_length ? decimal_length(right, right_length) : parse_integer(right);
  const int c = compare_integer_strings(a, b);
  switch (op[1]) {
    case 'e':
      return c == 0;  // -eq
    case 'n':
      return c != 0;  // -ne
    case 'l':
      return op[2] == 't' ? c < 0 : c <= 0;  // -lt, -le
    default:
      return op[2] == 't' ? c > 0 : c >= 0;  // -gt, -ge
  }
}

bool is_integer_operator(const char *op) {
  static const char *const operators[] = {"-eq", "-ne", "-lt", "-le", "-gt", "-ge"};
  for (const char *candidate : operators)
    if (strcmp(op, candidate) == 0) return true;
  return false;
}

/// Skips leading zeros of the digits at TEXT.
const char *significant_digits(const char *text) {
  while (*text == '0') text++;
  return text;
}

size_t digit_count(const char *text) {
  size_t n = 0;
  while (is_digit(text[n])) n++;
  return n;
}

/// Orders two runs of digits without leading zeros by magnitude.
int compare_magnitudes(const char *a, size_t a_length, const char *b, size_t b_length) {
  // Without leading zeros the longer run is the larger number: 100 beats 99 by three digits to
  // two. Only equal lengths need a digit-by-digit look.
  if (a_length != b_length) return a_length < b_length ? -1 : 1;
  for (size_t i = 0; i < a_length; i++)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

/// The number inside WORD: blanks, an optional "+" or "-", ASCII digits, blanks. Returns where
/// the number starts (a "-" belongs to it, a "+" does not), or null when WORD is no integer.
const char *scan_integer(const char *word) {
  // " +7 " yields a pointer to "7 ", so trailing blanks stay behind the number and readers must
  // stop at the last digit. "+-5" and "- 5" yield null, because a digit has to follow the one
  // permitted sign directly.
  const char *p = word;
  while (is_locale_blank(*p)) p++;
  const char *number;
  if (*p == '+') {
    number = ++p;
  } else {
    number = p;
    if (*p == '-') p++;
  }
  if (!is_digit(*p)) return nullptr;
  while (is_digit(*p)) p++;
  while (is_locale_blank(*p)) p++;
  return *p == '\0' ? number : nullptr;
}

/// The letters that name a unary test.
constexpr char kUnaryLetters[] = "bcdefgGhkLNOprsStuwxnz";

}  // namespace

bool unary_test() {
  const char *op = s.words[s.cursor];
  // The empty case is tested separately because strchr also finds the terminating null of the
  // letter list.
  if (op[1] == '\0' || strchr(kUnaryLetters, op[1]) == nullptr)
    syntax_error(N_("%s: unary operator expected"), quote_operand(0, op));
  s.cursor++;
  // The general grammar can arrive here with the operator as the last word, so the operand's
  // presence is checked before it is read.
  if (s.cursor >= s.word_count) missing_argument();
  const char *x = s.words[s.cursor++];

  struct stat st;
  switch (op[1]) {
    case 'b':
      return has_type(x, S_IFBLK);
    case 'c':
      return has_type(x, S_IFCHR);
    case 'd':
      return has_type(x, S_IFDIR);
    case 'e':
      return stat_ok(x, &st);
    case 'f':
      return has_type(x, S_IFREG);
    case 'g':
      return has_mode_bit(x, S_ISGID);
    case 'G':
      return owned_by_effective_group(x);
    case 'h':
    case 'L':
      return is_symbolic_link(x);
    case 'k':
      return has_mode_bit(x, S_ISVTX);
    case 'N':
      return stat_ok(x, &st) && compare_times(st.st_mtim, st.st_atim) > 0;
    case 'O':
      return owned_by_effective_user(x);
    case 'p':
      return has_type(x, S_IFIFO);
    case 'r':
      // euidaccess judges by the effective ids, where access would use the real ones.
      return euidaccess(x, R_OK) == 0;
    case 's':
      return stat_ok(x, &st) && st.st_size > 0;
    case 'S':
      return has_type(x, S_IFSOCK);
    case 't':
      return is_terminal_descriptor(x);
    case 'u':
      return has_mode_bit(x, S_ISUID);
    case 'w':
      return euidaccess(x, W_OK) == 0;
    case 'x':
      return euidaccess(x, X_OK) == 0;
    case 'n':
      return x[0] != '\0';
    default:
      return x[0] == '\0';  // -z
  }
}

bool binary_operator(bool left_is_length) {
  // Traced for "-l abc -eq -l xy" as words 1 to 5: the cursor moves to 2, the operator is word 3,
  // the right operand word 5. The second "-l" moves the cursor to 3, and the final step of 3
  // leaves it at 6, just past the expression.
  if (left_is_length) s.cursor++;
  const int op_index = s.cursor + 1;
  const char *op = s.words[op_index];
  const char *left = s.words[op_index - 1];
  // "-l" is a prefix only when another word follows it. In "a = -l" it is the last word and so the
  // right operand itself.
  const bool right_is_length =
      op_index < s.word_count - 2 && strcmp(s.words[op_index + 1], "-l") == 0;
  const char *right = s.words[op_index + (right_is_length ? 2 : 1)];
  if (right_is_length) s.cursor++;

  bool value;
  if (is_integer_operator(op)) {
    value = integer_comparison(op, left, right, left_is_length, right_is_length);
  } else if (strcmp(op, "-nt") == 0 || strcmp(op, "-ot") == 0 || strcmp(op, "-ef") == 0) {
    if (left_is_length || right_is_length) {
      if (op[1] == 'n') syntax_error(N_("-nt does not accept -l"));
      if (op[1] == 'o') syntax_error(N_("-ot does not accept -l"));
      syntax_error(N_("-ef does not accept -l"));
    }
    value = file_comparison(op, left, right);
  } else if (strcmp(op, "=") == 0 || strcmp(op, "==") == 0 || strcmp(op, "!=") == 0) {
    // An operand in the "-l" form stands for its length here too.
    char left_length[21], right_length[21];
    const char *a = left_is_length ? decimal_length(left, left_length) : left;
    const char *b = right_is_length ? decimal_length(right, right_length) : right;
    // Equality is compared with whether the operator is a positive one, so "!=" inverts the
    // result: for "a" and "b", false == false gives true.
    value = (strcmp(a, b) == 0) == (op[0] != '!');
  } else {
    syntax_error(N_("%s: unknown binary operator"), quote_operand(0, op));
  }
  s.cursor += 3;
  return value;
}

const char *parse_integer(const char *word) {
  const char *number = scan_integer(word);
  if (number == nullptr) syntax_error(N_("invalid integer %s"), quote_operand(0, word));
  return number;
}

// Works on the text, so no number is too long and nothing overflows. A number whose digits are all
// zeros has no significant digits left and loses its sign, which makes "-0" equal to "0".
int compare_integer_strings(const char *a, const char *b) {
  const bool a_minus = *a == '-';
  const bool b_minus = *b == '-';
  const char *a_digits = significant_digits(a + a_minus);
  const char *b_digits = significant_digits(b + b_minus);
  const size_t a_length = digit_count(a_digits);
  const size_t b_length = digit_count(b_digits);
  const bool a_negative = a_minus && a_length != 0;
  const bool b_negative = b_minus && b_length != 0;

  if (a_negative != b_negative) return a_negative ? -1 : 1;
  const int order = compare_magnitudes(a_digits, a_length, b_digits, b_length);
  // Among negative numbers the larger magnitude is the smaller number: for -7 and -12 the
  // magnitudes give -1, which turns into 1.
  return a_negative ? -order : order;
}

// Digits are written backwards from the end of the buffer, so the result usually starts inside it
// and is valid only as long as the buffer: length 105 starts at index 17. The 21 bytes hold the 20
// digits of the largest 64-bit value and the null. Testing after the first digit gives an empty
// word "0" rather than no text.
const char *decimal_length(const char *word, char (&buffer)[21]) {
  size_t length = strlen(word);
  char *p = buffer + sizeof buffer - 1;
  *p = '\0';
  do {
    *--p = static_cast<char>('0' + length % 10);
    length /= 10;
  } while (length != 0);
  return p;
}
