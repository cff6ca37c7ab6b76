#ifndef TROZOS_HPP
#define TROZOS_HPP

/*
 * Feeds a fuzzer's bytes to a consola::entrada in small pieces of
 * pseudo-random size, so that tokens are split across refills at every
 * place.  The first byte of the data seeds the sizes; the rest is the
 * text.
 */

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "consola.hpp"

struct trozos {
	const char *texto;
	std::size_t tam;
	std::size_t pos;
	std::uint32_t azar;
};

inline long
dar_trozo(void *dato, char *destino, std::size_t n)
{
	auto *t = static_cast<trozos *>(dato);
	t->azar = t->azar * 1103515245u + 12345u;
	std::size_t k = 1 + (t->azar >> 16) % 7;
	if (k > n)
		k = n;
	if (k > t->tam - t->pos)
		k = t->tam - t->pos;
	std::memcpy(destino, t->texto + t->pos, k);
	t->pos += k;
	return static_cast<long>(k);
}

inline void
abrir_trozos(consola::entrada &e, trozos &t, const std::uint8_t *datos,
    std::size_t tam)
{
	t.azar = tam > 0 ? datos[0] : 0;
	t.texto = reinterpret_cast<const char *>(datos) + (tam > 0);
	t.tam = tam > 0 ? tam - 1 : 0;
	t.pos = 0;
	consola::abrir(e, dar_trozo, &t);
}

/* How many bytes of the text the reader has consumed. */
inline std::size_t
consumidos(const consola::entrada &e, const trozos &t)
{
	return t.pos - (e.fin - e.ini);
}

inline bool
es_blanco(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

#endif
