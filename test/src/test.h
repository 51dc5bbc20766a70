// Evaluation of a test expression: the grammar (test.cpp) and the primaries (primaries.cpp)
// share one process-wide state and consume its words from the cursor on.
#pragma once

struct ExpressionState {
  /// The argument vector; word 0 is the program name, words[word_count] is null. While a group
  /// of the general grammar is open, the grammar keeps its own state in the entry of that group's
  /// consumed "(" and puts the "(" back when the group closes (test.cpp).
  char **words;
  int word_count;  ///< entries of words including word 0
  int cursor;      ///< index of the next word not yet consumed; never passes word_count
};

extern ExpressionState expression_state;

/// Evaluates words 1 to WORD_COUNT - 1 and returns the exit status, 0 for true and 1 for false.
/// A malformed expression ends the process with a diagnostic.
int evaluate_arguments(int word_count, char **words);

/// True for exactly the twelve words that name a binary primary.
bool is_binary_operator(const char *word);

/// Reports that the expression ended too early, naming the last word of the command line.
[[noreturn]] void missing_argument();

/// The cursor is on a two-byte word beginning with "-": consumes it and its operand.
bool unary_test();

/// The cursor is on the left operand (or on "-l" in front of it when LEFT_IS_LENGTH): consumes
/// the operands, the operator and each "-l" word.
bool binary_operator(bool left_is_length);

/// The number inside WORD (sign and digits, blanks around it allowed), as a pointer into WORD.
const char *parse_integer(const char *word);

/// Orders two numbers given as text of any length: negative, zero or positive.
int compare_integer_strings(const char *a, const char *b);

/// WORD's length in bytes as decimal text, written into BUFFER.
const char *decimal_length(const char *word, char (&buffer)[21]);
