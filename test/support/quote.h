#pragma once

/// Returns WORD between the quotation marks of the current locale, with everything that is not
/// printable escaped. The text lives in SLOT's buffer and stays valid until that slot is used
/// again, so two operands of one message take two slots. Keeps errno unchanged.
const char *quote_operand(unsigned slot, const char *word);
