/* The floor for the start-up benchmark: the start-up of test without the evaluation. */
#include <libintl.h>
#include <locale.h>
#include <stdlib.h>

static void at_exit(void) {}

int main(void)
{
	setlocale(LC_ALL, "");
	bindtextdomain("mardle", "/usr/share/locale");
	textdomain("mardle");
	atexit(at_exit);
	exit(0);
}
