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
 * The one report of a failure on standard error (informar.cpp): the
 * text, and after it ": " and the reason when motivo is an errno other
 * than 0.
 */
void informar(const char *texto, int motivo);

/*
 * Windows-1252 text in a terminal's character set (conversion.cpp).
 * formas holds what the terminal is sent for each byte from 0x80 up;
 * n == 0 sends the byte itself, as for one the character set lacks.
 */
struct forma {
	unsigned char n;
	char b[4];
};
struct conversion {
	forma formas[128];
};

/* The code point of a byte of Windows-1252; 0 for the five it lacks. */
char32_t punto_1252(unsigned char c);

/* A code point below 0x10000 in UTF-8; returns its length. */
unsigned a_utf8(char32_t c, char *b);

/*
 * Converts text from *p up to fin into destino, of n bytes, which is
 * to hold at least one converted byte; as many bytes of text as fit
 * whole.  Returns the bytes stored, and leaves *p past what they hold.
 */
std::size_t convertir(const conversion &c, const char *&p, const char *fin,
    char *destino, std::size_t n);

/*
 * guardar_error keeps the reason of the first write to standard output
 * that failed (salida.cpp).
 */
void guardar_error(int motivo);

/*
 * What each platform does its own way, in a file of its own that CMake
 * picks (linux/, wasi/, windows/, and posix/ for the first two).
 *
 * preparar_salida sets standard output up, given its buffer: whether
 * it is a terminal, and what a terminal gets.  motivo_de_salida tells
 * the reason of the last failed write from errno.
 */
void preparar_salida(char *bufer, std::size_t n);
int motivo_de_salida();

/* Reads standard input as read(2) does, waiting for it to have bytes. */
long leer_estandar(char *destino, std::size_t n);

/* Writes a whole line to standard error. */
void escribir_error(const char *linea, std::size_t n);

/*
 * POSIX: all of n bytes to the file descriptor, waiting as long as it
 * takes for one that was left non-blocking to take them; false, with
 * errno set, when a write fails.
 */
bool escribir(int fd, const char *p, std::size_t n);

} // namespace consola::interno

#endif
