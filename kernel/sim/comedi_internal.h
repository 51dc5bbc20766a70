/*
 * State shared by the comedi and I/O port files of the stand-in.
 */
#ifndef SIM_COMEDI_INTERNAL_H
#define SIM_COMEDI_INTERNAL_H

#include <linux/types.h>

/* Appends "word:0x<start>+<n>" to the comedi trace. */
void sim_comedi_trace_add(const char *word, u64 start, u64 n);
/* Appends "word:name". */
void sim_comedi_trace_word(const char *word, const char *name);

#endif
