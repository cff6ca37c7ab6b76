#ifndef CONSOLA_HPP
#define CONSOLA_HPP

/*
 * Console conventions shared by the programs: numbers are read from
 * standard input the way scanf's "%i" and "%f" read them, but every
 * outcome of a read is looked at; output goes through stdio and is
 * flushed only when the program is about to wait for input.
 */

#include <cstddef>
#include <cstdint>

namespace consola {

/* What one attempt to read a number found. */
enum class resultado {
	numero,		/* a number, stored in the caller's variable */
	no_numero,	/* no number starts here; the word was passed over */
	fuera_de_rango,	/* a number too large for its type; all of it read */
	fin,		/* input ended, or failed, before a number started */
};

/*
 * A source of bytes: stores at most n bytes at destino and returns how
 * many, 0 at the end of the input, or -1 with errno set when the input
 * fails.  It returns what is available at once rather than waiting to
 * fill n.
 */
using fuente = long (*)(void *dato, char *destino, std::size_t n);

/*
 * A buffered input.  The readers look a few bytes ahead, across a
 * refill if need be; the largest look-ahead is far below the size of
 * the buffer.  The whole of it is one page: a larger buffer would make
 * fewer reads, but a long input would then touch more memory than a
 * short one.
 */
constexpr std::size_t PAGINA = 4096;

struct alignas(PAGINA) entrada {
	fuente leer;
	void *dato;
	std::size_t ini;	/* next unread byte */
	std::size_t fin;	/* end of the bytes held */
	bool agotada;		/* the source has ended or failed */
	int error;		/* errno of the read that failed, or 0 */
	char buf[PAGINA - 6 * sizeof(void *)];
};
static_assert(sizeof(entrada) == PAGINA);

void abrir(entrada &e, fuente leer, void *dato);

/* The "%i" grammar: decimal, octal after 0, hexadecimal after 0x. */
resultado leer_entero(entrada &e, std::int32_t &n);

/* The "%f" grammar, with a comma allowed in place of the full stop. */
resultado leer_real(entrada &e, float &x);

/*
 * Reads e until a whole number comes, and refuses on standard output
 * each word that is none with what was wrong with it, as the programs
 * say it: resultado::numero with the number in n, or resultado::fin
 * when input ends, or fails, first.
 */
resultado leer_numero(entrada &e, std::int32_t &n);

/*
 * Asks standard input for a whole number until one comes, as
 * leer_numero.  When input ends, or cannot be read, first, the program
 * ends with status 1.
 */
std::int32_t pedir_numero();

/*
 * One attempt at a real number from standard input: false when a word
 * was none, or was out of range, which is the caller's to report.  When
 * input ends, or cannot be read, first, the program ends with status 1.
 */
bool pedir_real(float &x);

/*
 * Sets up standard output, before the program's first byte: its
 * buffer, the text at a terminal, and the writer that waits for an
 * output left non-blocking.  Called first thing in main.
 */
void preparar();

/* Waits for one key at the console, when there is one. */
void esperar_tecla();

/*
 * Flushes standard output.  Once a write to it has failed, then or
 * before, the program ends as terminar ends it.
 */
void vaciar_salida();

/*
 * Flushes standard output; returns the exit status for main, 1 with the
 * reason on standard error when a write to it failed.
 */
int terminar();

} // namespace consola

#endif
