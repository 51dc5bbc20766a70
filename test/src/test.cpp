// The grammar of test expressions: fixed rules for one to four words, and a precedence grammar
// for longer ones.
//
//   disjunction    = conjunction { "-o" conjunction }
//   conjunction    = negatable_term { "-a" negatable_term }
//   negatable_term = { "!" } ( "(" group ")" | binary primary | unary primary | string )
//
// A group of one to four words goes through the fixed rules again, so groups nest. To survive
// any depth that fits in an argument list, groups are not evaluated by recursion: the grammar
// keeps the state of every enclosing level aside and resumes it when the inner group closes.

#include "test.h"

#include <stdint.h>
#include <string.h>

#include "diagnostics.h"
#include "gettext.h"
#include "quote.h"

ExpressionState expression_state;

namespace {

ExpressionState &s = expression_state;

bool word_remains() { return s.cursor < s.word_count; }

void consume() { s.cursor++; }

/// Word INDEX equals TEXT; false past the last word.
bool word_is(int index, const char *text) {
  return index < s.word_count && strcmp(s.words[index], text) == 0;
}

bool has_unary_shape(const char *word) {
  return word[0] == '-' && word[1] != '\0' && word[2] == '\0';
}

// The state of one level of the general grammar: the disjunction and the conjunction so far,
// whether the term being evaluated was preceded by an odd number of "!", and whether the level's
// result is to be inverted (a four-word "!" rule that handed over to the grammar).
struct Level {
  bool disjunction;
  bool conjunction;
  bool term_negated;
  bool result_negated;
};

enum : unsigned char {
  kDisjunction = 1,
  kConjunction = 2,
  kTermNegated = 4,
  kResultNegated = 8,
};

// Where the state of the enclosing levels lives. Their number is bounded only by the words, and
// neither of the usual places scales safely with them: the heap may be withheld by a data limit,
// and the stack may be all but filled by the argument list itself (the kernel admits arguments up
// to a quarter of the stack limit, and never less than 128 KiB). But every enclosing level began
// at a "(" word that the grammar has consumed and never reads again: only the words from the
// cursor on and the last word are read, and a level's "(" is always followed by more words. So
// while a level is open, the vector entry of its "(" holds the level's bits and the index of the
// "(" of the level around it; closing the level puts a "(" back. No memory is needed at any depth.
//
// Entry 0, the program name, is never a consumed "(", so index 0 means "no enclosing level".
static_assert(sizeof(uintptr_t) * 8 >= 31 + 4, "a vector entry holds a word index and four bits");

char opening_word[] = "(";
int innermost_opening;

void push_level(int opening, const Level &level) {
  const uintptr_t bits =
      (level.disjunction ? kDisjunction : 0) | (level.conjunction ? kConjunction : 0) |
      (level.term_negated ? kTermNegated : 0) | (level.result_negated ? kResultNegated : 0);
  s.words[opening] =
      reinterpret_cast<char *>(static_cast<uintptr_t>(innermost_opening) << 4 | bits);
  innermost_opening = opening;
}

Level pop_level() {
  const uintptr_t saved = reinterpret_cast<uintptr_t>(s.words[innermost_opening]);
  s.words[innermost_opening] = opening_word;
  innermost_opening = static_cast<int>(saved >> 4);
  return {(saved & kDisjunction) != 0, (saved & kConjunction) != 0, (saved & kTermNegated) != 0,
          (saved & kResultNegated) != 0};
}

bool one_word_test() {
  const bool value = s.words[s.cursor][0] != '\0';
  consume();
  return value;
}

bool two_word_test() {
  if (word_is(s.cursor, "!")) {
    const bool value = s.words[s.cursor + 1][0] == '\0';
    s.cursor += 2;
    return value;
  }
  if (has_unary_shape(s.words[s.cursor])) return unary_test();
  missing_argument();
}

// The three-word rules. Returns true with the result in *VALUE, or false when the words are a
// "-a" or "-o" expression that the general grammar has to evaluate.
bool three_word_test(bool *value) {
  const char *middle = s.words[s.cursor + 1];
  if (is_binary_operator(middle)) {
    *value = binary_operator(false);
    return true;
  }
  if (word_is(s.cursor, "!")) {
    consume();
    if (!word_remains()) missing_argument();
    *value = !two_word_test();
    return true;
  }
  if (word_is(s.cursor, "(") && word_is(s.cursor + 2, ")")) {
    *value = middle[0] != '\0';
    s.cursor += 3;
    return true;
  }
  if (strcmp(middle, "-a") == 0 || strcmp(middle, "-o") == 0) {
    if (!word_remains()) missing_argument();
    return false;
  }
  syntax_error(N_("%s: binary operator expected"), quote_operand(0, middle));
}

// The choice by number of words. Returns true with the result in *VALUE, or false when the
// general grammar takes over; *NEGATE then tells whether its result is to be inverted.
bool fixed_rules(int n, bool *value, bool *negate) {
  *negate = false;
  switch (n) {
    case 1:
      *value = one_word_test();
      return true;
    case 2:
      *value = two_word_test();
      return true;
    case 3:
      return three_word_test(value);
    case 4:
      if (word_is(s.cursor, "!")) {
        consume();
        if (!word_remains()) missing_argument();
        if (!three_word_test(value)) {
          *negate = true;
          return false;
        }
        *value = !*value;
        return true;
      }
      if (word_is(s.cursor, "(") && word_is(s.cursor + 3, ")")) {
        consume();
        *value = two_word_test();
        consume();
        return true;
      }
      return false;
    default:
      if (!word_remains()) missing_argument();
      return false;
  }
}

/// Words in the group that starts at the cursor, up to the first of the next four words that
/// is ")"; all remaining words when none of them is.
int group_size() {
  int n = 1;
  while (s.cursor + n < s.word_count && !word_is(s.cursor + n, ")")) {
    if (n == 4) return s.word_count - s.cursor;
    n++;
  }
  return n;
}

void close_group() {
  if (!word_remains()) syntax_error(N_("%s expected"), quote_operand(0, ")"));
  if (!word_is(s.cursor, ")"))
    syntax_error(N_("%s expected, found %s"), quote_operand(0, ")"),
                 quote_operand(1, s.words[s.cursor]));
  consume();
}

// A term that is not a group: a binary primary (with "-l" in front), a unary primary, a string.
bool primary() {
  const int remaining = s.word_count - s.cursor;
  if (remaining >= 4 && word_is(s.cursor, "-l") && is_binary_operator(s.words[s.cursor + 2]))
    return binary_operator(true);
  if (remaining >= 3 && is_binary_operator(s.words[s.cursor + 1])) return binary_operator(false);
  if (has_unary_shape(s.words[s.cursor])) return unary_test();
  const bool value = s.words[s.cursor][0] != '\0';
  consume();
  return value;
}

bool general_grammar(bool result_negated) {
  Level level = {false, true, false, result_negated};
  for (;;) {
    // A term, which may open groups: each group either ends in the fixed rules or starts a new
    // level of the grammar.
    bool value;
    if (!word_remains()) missing_argument();
    level.term_negated = false;
    while (word_is(s.cursor, "!")) {
      consume();
      if (!word_remains()) missing_argument();
      level.term_negated = !level.term_negated;
    }
    if (word_is(s.cursor, "(")) {
      const int opening = s.cursor;
      consume();
      if (!word_remains()) missing_argument();
      bool negate;
      if (!fixed_rules(group_size(), &value, &negate)) {
        push_level(opening, level);
        level = {false, true, false, negate};
        continue;
      }
      close_group();
    } else {
      value = primary();
    }

    // The term has its value. Fold it into the conjunction and the disjunction; where a level
    // ends, hand its result to the group of the enclosing level as that group's value.
    for (;;) {
      level.conjunction = level.conjunction && (value != level.term_negated);
      if (word_is(s.cursor, "-a")) {
        consume();
        break;
      }
      level.disjunction = level.disjunction || level.conjunction;
      if (word_is(s.cursor, "-o")) {
        consume();
        level.conjunction = true;
        break;
      }
      value = level.disjunction != level.result_negated;
      if (innermost_opening == 0) return value;
      level = pop_level();
      close_group();
    }
  }
}

bool posixtest(int n) {
  bool value, negate;
  if (fixed_rules(n, &value, &negate)) return value;
  return general_grammar(negate);
}

}  // namespace

bool is_binary_operator(const char *word) {
  static const char *const operators[] = {"=",   "==",  "!=",  "-nt", "-ot", "-ef",
                                          "-eq", "-ne", "-lt", "-le", "-gt", "-ge"};
  for (const char *op : operators)
    if (strcmp(word, op) == 0) return true;
  return false;
}

void missing_argument() {
  syntax_error(N_("missing argument after %s"), quote_operand(0, s.words[s.word_count - 1]));
}

int evaluate_arguments(int word_count, char **words) {
  s.words = words;
  s.word_count = word_count;
  s.cursor = 1;
  innermost_opening = 0;
  if (word_count < 2) return 1;

  const bool value = posixtest(word_count - 1);
  if (s.cursor != s.word_count)
    syntax_error(N_("extra argument %s"), quote_operand(0, s.words[s.cursor]));
  return value ? 0 : 1;
}
