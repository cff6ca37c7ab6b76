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
#include <string>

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

/*
 * Reads the whole text with leer and checks what holds of any reading:
 * the input is consumed forward and wholly; the end comes after white
 * space alone; a word that is no number holds no white space, ends at
 * white space or the end, and is no number by largo, the length of the
 * number that the reference finds at a place.  Numbers, and numbers out
 * of range, are left to comprobar(r, valor, palabra) with the text of
 * the number read; any failure traps.
 */
template <typename T, typename Largo, typename Comprobar>
int
recorrer(consola::entrada &e, const std::uint8_t *datos, std::size_t tam,
    consola::resultado (*leer)(consola::entrada &, T &), Largo largo,
    Comprobar comprobar)
{
	trozos t;
	abrir_trozos(e, t, datos, tam);
	const std::string texto(t.texto, t.tam);

	for (;;) {
		std::size_t antes = consumidos(e, t);
		T valor{};
		consola::resultado r = leer(e, valor);
		std::size_t despues = consumidos(e, t);
		if (despues < antes)
			__builtin_trap();

		std::size_t ini = antes;
		while (ini < despues && es_blanco(texto[ini]))
			ini++;
		if (r == consola::resultado::fin) {
			if (despues != texto.size() || ini != despues)
				__builtin_trap();
			return 0;
		}
		if (r != consola::resultado::no_numero) {
			if (largo(texto, ini) != despues - ini)
				__builtin_trap();
			comprobar(r, valor, texto.substr(ini, despues - ini));
			continue;
		}
		if (largo(texto, ini) != 0 || despues == ini)
			__builtin_trap();
		for (std::size_t i = ini; i < despues; i++)
			if (es_blanco(texto[i]))
				__builtin_trap();
		if (despues < texto.size() && !es_blanco(texto[despues]))
			__builtin_trap();
	}
}

#endif
