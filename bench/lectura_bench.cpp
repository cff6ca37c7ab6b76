/*
 * The readers against fscanf and strtol/strtof on the same text, in
 * bytes of text read per second.
 */

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "consola.hpp"

using consola::resultado;

namespace {

// Appends whole copies until the text holds at least 1 MiB, so no number is cut at the end. The
// 32-byte piece of enteros fits exactly 32768 times. An empty trozo would loop forever.
std::string
repetir(const char *trozo)
{
	std::string texto;
	while (texto.size() < (1u << 20))
		texto += trozo;
	return texto;
}

// Every number here fits its type: the timed loops stop at the first one that does not read, yet
// count the whole text as processed.
const std::string enteros = repetir("12345 -678 0x1f 0777 2147483647\n");
const std::string notas = repetir("7.5 10 5.99 0.25 8 6.125\n");
/* Grades past the few digits that float arithmetic reads exactly. */
const std::string notas_largas =
    repetir("7.12345678 9.999999999 5.000000001 6.25e-11 0.333333333\n");

// Borrows the text, which must outlive the reads; pos is the next byte to hand out.
struct memoria {
	const std::string *texto;
	std::size_t pos;
};

// A fuente over memory: once pos reaches the end, k is 0, which the readers take as the end of
// input.
long
dar(void *dato, char *destino, std::size_t n)
{
	auto *m = static_cast<memoria *>(dato);
	std::size_t k = std::min(n, m->texto->size() - m->pos);
	std::memcpy(destino, m->texto->data() + m->pos, k);
	m->pos += k;
	return static_cast<long>(k);
}

template <typename T, resultado (*leer)(consola::entrada &, T &)>
void
consola_lee(benchmark::State &estado, const std::string &texto)
{
	auto e = std::make_unique<consola::entrada>();
	for (auto _ : estado) {
		memoria m = { &texto, 0 };
		// Reopening resets the buffer and its ended flag, so one entrada serves every iteration.
		consola::abrir(*e, dar, &m);
		T x;
		double suma = 0;
		while (leer(*e, x) == resultado::numero)
			suma += x;
		// Keeps the sum observable, or the compiler could drop the reads that feed it.
		benchmark::DoNotOptimize(suma);
	}
	estado.SetBytesProcessed(estado.iterations() * texto.size());
}

void
BM_leer_entero(benchmark::State &estado)
{
	consola_lee<std::int32_t, consola::leer_entero>(estado, enteros);
}

void
BM_leer_real(benchmark::State &estado)
{
	consola_lee<float, consola::leer_real>(estado, notas);
}

void
BM_leer_real_largo(benchmark::State &estado)
{
	consola_lee<float, consola::leer_real>(estado, notas_largas);
}

/* scanf as the programs would call it: from a stream. */
template <typename T>
void
scanf_lee(benchmark::State &estado, const std::string &texto,
    const char *formato)
{
	for (auto _ : estado) {
		// Opened for reading only, so the cast leads to no write. Opening and closing the stream
		// are part of the time measured.
		FILE *f = fmemopen(const_cast<char *>(texto.data()),
		    texto.size(), "r");
		T x;
		double suma = 0;
		while (std::fscanf(f, formato, &x) == 1)
			suma += x;
		std::fclose(f);
		benchmark::DoNotOptimize(suma);
	}
	estado.SetBytesProcessed(estado.iterations() * texto.size());
}

void
BM_scanf_entero(benchmark::State &estado)
{
	scanf_lee<int>(estado, enteros, "%i");
}

void
BM_scanf_real(benchmark::State &estado)
{
	scanf_lee<float>(estado, notas, "%f");
}

void
BM_strtol(benchmark::State &estado)
{
	for (auto _ : estado) {
		const char *p = enteros.c_str();
		char *fin;
		double suma = 0;
		for (;;) {
			// Base 0 accepts the same 0 and 0x prefixes as "%i".
			long n = std::strtol(p, &fin, 0);
			if (fin == p)
				break;
			suma += n;
			p = fin;
		}
		benchmark::DoNotOptimize(suma);
	}
	estado.SetBytesProcessed(estado.iterations() * enteros.size());
}

void
strtof_lee(benchmark::State &estado, const std::string &texto)
{
	for (auto _ : estado) {
		const char *p = texto.c_str();
		char *fin;
		double suma = 0;
		for (;;) {
			float x = std::strtof(p, &fin);
			// No progress means no number is left: only the final newline and the terminating null
			// remain.
			if (fin == p)
				break;
			suma += x;
			p = fin;
		}
		benchmark::DoNotOptimize(suma);
	}
	estado.SetBytesProcessed(estado.iterations() * texto.size());
}

void
BM_strtof(benchmark::State &estado)
{
	strtof_lee(estado, notas);
}

void
BM_strtof_largo(benchmark::State &estado)
{
	strtof_lee(estado, notas_largas);
}

} // namespace

BENCHMARK(BM_leer_entero);
BENCHMARK(BM_scanf_entero);
BENCHMARK(BM_strtol);
BENCHMARK(BM_leer_real);
BENCHMARK(BM_scanf_real);
BENCHMARK(BM_strtof);
BENCHMARK(BM_leer_real_largo);
BENCHMARK(BM_strtof_largo);
