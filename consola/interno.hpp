#ifndef CONSOLA_INTERNO_HPP
#define CONSOLA_INTERNO_HPP

/*
 * What the files of the console module share and the programs do not
 * call.  Each reader has a file of its own, entero.cpp for integers
 * and real.cpp for real numbers, so that a program links only the
 * readers it calls, and with them only what they convert digits with.
 */

#include <cstddef>

#include "consola.hpp"

namespace consola::interno {

constexpr int FIN = -1;

inline bool
es_blanco(int c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool
es_decimal(int c)
{
	return c >= '0' && c <= '9';
}

/* Reads until k bytes past the next unread one are held, or input ends. */
int rellenar(entrada &e, std::size_t k);

/*
 * The byte k places past the next unread one, or FIN.  Refilling the
 * buffer may wait for input; the readers look ahead only inside a
 * number, which a terminal hands over whole with its line.
 */
inline int
mirar(entrada &e, std::size_t k)
{
	if (e.fin - e.ini > k)
		return static_cast<unsigned char>(e.buf[e.ini + k]);
	return rellenar(e, k);
}

/* Leaves the next byte that is not white space, or FIN, at the front. */
inline int
saltar_blancos(entrada &e)
{
	int c;

	while (es_blanco(c = mirar(e, 0)))
		e.ini++;
	return c;
}

/* Passes over a word that holds no number, up to white space. */
inline resultado
saltar_palabra(entrada &e)
{
	int c;

	while ((c = mirar(e, 0)) != FIN && !es_blanco(c))
		e.ini++;
	return resultado::no_numero;
}

/* Standard input, and the end of the program when it ends too soon. */
entrada &entrada_estandar();
[[noreturn]] void fallar_entrada();

/*
 * The one report of a failure on standard error: the text, and after
 * it ": " and the reason when motivo is an errno other than 0.
 */
void informar(const char *texto, int motivo);

#ifndef _WIN32
/*
 * All of n bytes to the file descriptor, waiting as long as it takes
 * for one that was left non-blocking to take them; false, with errno
 * set, when a write fails.
 */
bool escribir(int fd, const char *p, std::size_t n);
#endif

/*
 * The text at a terminal.  preparar_terminal is true when standard
 * output is a terminal, and sets up what it shows: the conversion of
 * the text where there is one, or the code page of a Windows console.
 * escribir_texto writes standard output's stream of our own, converted
 * when the terminal asks for it, else as it is.
 */
bool preparar_terminal();
#ifdef CONSOLA_FOPENCOOKIE
bool escribir_texto(const char *p, std::size_t n);
#endif

} // namespace consola::interno

#endif
