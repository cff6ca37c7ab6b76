/*
 * The readers' grammars, and the asking for a whole number until one
 * comes, fed a few bytes at a time so that every token is split across
 * refills of the buffer at every place.
 */

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "consola.hpp"
#include "interno.hpp"

using consola::resultado;

namespace {

// The tests feed text from memory to the readers through a consola::entrada, which pulls its bytes
// by calling dar with the address of a trozos. The Lectura fixture holds both ends; its abrir must
// run before a read, and sets the text and the size of the pieces. The table tests run every row
// at several sizes and compare the result, the value and what is left unread, so that neither a
// wrong stop nor a lost byte goes unnoticed. Messages to the user are caught by swapping
// descriptor 1, and the last test checks the UTF-8 conversion with no entrada at all.
struct trozos {
	std::string texto;
	std::size_t pos;
	std::size_t paso;
};

// Hands over the least of the room, the step and what is left: "-17" at step 2 goes as "-1", then
// "7", then 0 bytes for the end, however often it is asked again. A step of 0 would look like the
// end at once, so paso must be at least 1.
long
dar(void *dato, char *destino, std::size_t n)
{
	auto *t = static_cast<trozos *>(dato);
	std::size_t k = std::min({ n, t->paso, t->texto.size() - t->pos });
	std::memcpy(destino, t->texto.data() + t->pos, k);
	t->pos += k;
	return static_cast<long>(k);
}

class Lectura : public ::testing::Test {
protected:
	std::unique_ptr<consola::entrada> e =
	    std::make_unique<consola::entrada>();
	// The entrada is given this object's address, not a copy, so it must stay in place while
	// anything is read; resto also looks here for what was never fetched.
	trozos fuente;

	void
	abrir(const std::string &texto, std::size_t paso)
	{
		fuente = { texto, 0, paso };
		consola::abrir(*e, dar, &fuente);
	}

	/* What the readers left unread. */
	std::string
	resto()
	{
		// Unread text lies in two places: bytes fetched but not consumed, from ini to fin in the
		// buffer, and those the source still holds from pos on. After "12abc" in one piece, "abc"
		// is all in the buffer; at step 1 the buffer may hold only "a", with "bc" still in the
		// source.
		return std::string(e->buf + e->ini, e->fin - e->ini) +
		    fuente.texto.substr(fuente.pos);
	}
};

// The last step is longer than any text here, the longest being some 100000 characters, so there
// only the reader's own room limits a piece.
constexpr std::size_t pasos[] = { 1, 2, 3, 5, 1 << 20 };

// n counts only when r is numero; the 0 in the other rows is a filler that is not compared.
struct caso_entero {
	const char *texto;
	resultado r;
	std::int32_t n;
	const char *resto;
};

// The prefix picks the base, so "010" is 8 and "08" stops after the 0. An "0x" with no hexadecimal
// digit after it reads as 0 and gives the x back, even when the next character comes in another
// refill. A number out of range is still consumed to its last digit, and a word that is no number
// up to white space, so the next read starts afresh.
TEST_F(Lectura, EnteroSigueLaGramaticaDeScanf)
{
	const caso_entero casos[] = {
		{ "42", resultado::numero, 42, "" },
		{ " \n\t\v\f\r-17 x", resultado::numero, -17, " x" },
		{ "+9\n", resultado::numero, 9, "\n" },
		{ "12abc", resultado::numero, 12, "abc" },
		{ "010", resultado::numero, 8, "" },
		{ "08", resultado::numero, 0, "8" },
		{ "-0777", resultado::numero, -511, "" },
		{ "0x1F", resultado::numero, 31, "" },
		{ "0XaBg", resultado::numero, 171, "g" },
		{ "0x", resultado::numero, 0, "x" },
		{ "0xg", resultado::numero, 0, "xg" },
		{ "-0x", resultado::numero, 0, "x" },
		{ "+0x10z", resultado::numero, 16, "z" },
		{ "2147483647", resultado::numero, 2147483647, "" },
		{ "-2147483648", resultado::numero, INT32_MIN, "" },
		{ "-0x80000000", resultado::numero, INT32_MIN, "" },
		{ "-020000000000", resultado::numero, INT32_MIN, "" },
		{ "2147483648", resultado::fuera_de_rango, 0, "" },
		{ "-2147483649 1", resultado::fuera_de_rango, 0, " 1" },
		{ "0x80000000", resultado::fuera_de_rango, 0, "" },
		{ "020000000000", resultado::fuera_de_rango, 0, "" },
		{ "99999999999999999999999x", resultado::fuera_de_rango, 0,
		    "x" },
		/* Digits that go on once the value has reached a limit. */
		{ "21474836470", resultado::fuera_de_rango, 0, "" },
		{ "2147483647999 1", resultado::fuera_de_rango, 0, " 1" },
		{ "-21474836480", resultado::fuera_de_rango, 0, "" },
		{ "-214748364800000000000", resultado::fuera_de_rango, 0, "" },
		{ "0177777777770", resultado::fuera_de_rango, 0, "" },
		{ "-0200000000000", resultado::fuera_de_rango, 0, "" },
		{ "0x7FFFFFFF0", resultado::fuera_de_rango, 0, "" },
		{ "-0x800000000", resultado::fuera_de_rango, 0, "" },
		/* 2^64 + 1, which 64 bits would take for 1. */
		{ "18446744073709551617", resultado::fuera_de_rango, 0, "" },
		{ "-0x10000000000000001", resultado::fuera_de_rango, 0, "" },
		{ "02000000000000000000001", resultado::fuera_de_rango, 0, "" },
		{ "abc def", resultado::no_numero, 0, " def" },
		{ "-", resultado::no_numero, 0, "" },
		{ "+ 5", resultado::no_numero, 0, " 5" },
		{ "--5\n", resultado::no_numero, 0, "\n" },
		{ "x12", resultado::no_numero, 0, "" },
		{ "", resultado::fin, 0, "" },
		{ "  \n ", resultado::fin, 0, "" },
	};
	for (const auto &c : casos) {
		for (std::size_t paso : pasos) {
			SCOPED_TRACE(::testing::Message()
			    << '"' << c.texto << "\" paso " << paso);
			abrir(c.texto, paso);
			std::int32_t n = -12345;
			EXPECT_EQ(consola::leer_entero(*e, n), c.r);
			// No row expects -12345, so finding it again shows that the reader leaves its argument
			// untouched unless it returns numero.
			EXPECT_EQ(n, c.r == resultado::numero ? c.n : -12345);
			EXPECT_EQ(resto(), c.resto);
		}
	}
}

TEST_F(Lectura, EnterosSeguidosSirvenVariasLecturas)
{
	for (std::size_t paso : pasos) {
		abrir("1 -2\n0x3\t04 5", paso);
		std::int32_t n;
		for (std::int32_t esperado : { 1, -2, 3, 4, 5 }) {
			// ASSERT rather than EXPECT: n has no value of its own until a read succeeds, and the
			// next line would compare it.
			ASSERT_EQ(consola::leer_entero(*e, n), resultado::numero);
			EXPECT_EQ(n, esperado);
		}
		EXPECT_EQ(consola::leer_entero(*e, n), resultado::fin);
		// Asking again after the end must give the end again.
		EXPECT_EQ(consola::leer_entero(*e, n), resultado::fin);
	}
}

// The text is a std::string because some rows are built from long runs of zeros.
struct caso_real {
	std::string texto;
	resultado r;
	float x;
	const char *resto;
};

const float siguiente_a_1 = std::nextafter(1.0f, 2.0f);
const float maximo = std::numeric_limits<float>::max();
// About 1.4e-45, the smallest float above zero: "1e-45" rounds up to it, while "1e-46" is under
// half of it and becomes 0.
const float minimo = std::numeric_limits<float>::denorm_min();

// Too small a number reads as 0, but too large a one is fuera_de_rango. Leading and trailing zeros
// must count towards the exponent however many they are: 1 followed by 300 zeros, with e-299, is
// 10. An exponent that wrapped at 64 bits would turn 2^64 + 1 into 1, and the row for
// 1e18446744073709551617 would read 10.
TEST_F(Lectura, RealSigueLaGramaticaDeScanf)
{
	const caso_real casos[] = {
		{ "7.5", resultado::numero, 7.5f, "" },
		{ "  -2.25\n", resultado::numero, -2.25f, "\n" },
		{ "+3", resultado::numero, 3.0f, "" },
		{ "5.", resultado::numero, 5.0f, "" },
		{ ".5", resultado::numero, 0.5f, "" },
		{ "-.5x", resultado::numero, -0.5f, "x" },
		{ "5.e1", resultado::numero, 50.0f, "" },
		{ "25E-1", resultado::numero, 2.5f, "" },
		{ "1e+1", resultado::numero, 10.0f, "" },
		{ "5e", resultado::numero, 5.0f, "e" },
		{ "5e+x", resultado::numero, 5.0f, "e+x" },
		{ "5e-", resultado::numero, 5.0f, "e-" },
		{ "5.5.5", resultado::numero, 5.5f, ".5" },
		{ "0x1p3", resultado::numero, 0.0f, "x1p3" },
		{ "3.4028235e38", resultado::numero, maximo, "" },
		{ "1e-45", resultado::numero, minimo, "" },
		{ "1e-46", resultado::numero, 0.0f, "" },
		/* Rounded once, to the nearest float. */
		{ "10.00000001", resultado::numero, 10.0f, "" },
		{ "10.000001", resultado::numero, 10.000001f, "" },
		{ "5.99999999", resultado::numero, 6.0f, "" },
		{ "0.1", resultado::numero, 0.1f, "" },
		/* A hair below, then above, halfway between two floats,
		 * where the nearest double is that halfway value. */
		{ "7.47717547416687", resultado::numero, 7.477175235748291f, "" },
		{ "7.56885838508606", resultado::numero, 7.568858623504639f, "" },
		/* 16777217 has no float: the digits are not rounded first. */
		{ "1.6777217", resultado::numero, 1.6777217f, "" },
		/* Powers of ten on either side of 10^10. */
		{ "3e10", resultado::numero, 3e10f, "" },
		{ "3e11", resultado::numero, 3e11f, "" },
		{ "3e-11", resultado::numero, 3e-11f, "" },
		/* Halfway between 1 and the next float: ties go to even... */
		{ "1.000000059604644775390625", resultado::numero, 1.0f, "" },
		/* ...but a digit far past the 128 kept tips the balance. */
		{ "1.000000059604644775390625" + std::string(200, '0') + "1",
		    resultado::numero, siguiente_a_1, "" },
		{ "1.000000059604644775390625" + std::string(200, '0') + "10",
		    resultado::numero, siguiente_a_1, "" },
		{ "5." + std::string(100000, '0') + " 1", resultado::numero,
		    5.0f, " 1" },
		{ "0." + std::string(1000, '0') + "25e1002", resultado::numero,
		    25.0f, "" },
		{ std::string(300, '0') + "1" + std::string(300, '0') +
		    "e-299", resultado::numero, 10.0f, "" },
		{ "1e-99999999999999999999", resultado::numero, 0.0f, "" },
		/* Exponents past 64 bits, 2^64 + 1 and 2^65 + 1. */
		{ "1e-18446744073709551617", resultado::numero, 0.0f, "" },
		{ "5e-36893488147419103233x", resultado::numero, 0.0f, "x" },
		{ "1e39", resultado::fuera_de_rango, 0.0f, "" },
		{ "-1e39", resultado::fuera_de_rango, 0.0f, "" },
		{ "3.5e38", resultado::fuera_de_rango, 0.0f, "" },
		{ "1e99999999999999999999 2", resultado::fuera_de_rango, 0.0f,
		    " 2" },
		{ "1e18446744073709551617", resultado::fuera_de_rango, 0.0f, "" },
		{ "5e+36893488147419103232", resultado::fuera_de_rango, 0.0f,
		    "" },
		{ "-1E18446744073709551616", resultado::fuera_de_rango, 0.0f,
		    "" },
		{ "nan", resultado::no_numero, 0.0f, "" },
		{ "inf 4", resultado::no_numero, 0.0f, " 4" },
		{ "-", resultado::no_numero, 0.0f, "" },
		{ ".", resultado::no_numero, 0.0f, "" },
		{ "-.e1", resultado::no_numero, 0.0f, "" },
		{ "e5", resultado::no_numero, 0.0f, "" },
		{ "", resultado::fin, 0.0f, "" },
		{ "\n\n", resultado::fin, 0.0f, "" },
	};
	for (const auto &c : casos) {
		for (std::size_t paso : pasos) {
			// The trace shows 40 characters at most, since one row's text is 100000 long.
			SCOPED_TRACE(::testing::Message() << '"'
			    << c.texto.substr(0, 40) << "\" paso " << paso);
			abrir(c.texto, paso);
			float x = -123.0f;
			EXPECT_EQ(consola::leer_real(*e, x), c.r);
			// The comparison is exact, with no tolerance, because the value must be the nearest
			// float itself.
			EXPECT_EQ(x, c.r == resultado::numero ? c.x : -123.0f);
			EXPECT_EQ(resto(), c.resto);
		}
	}
}

// A number takes one separator, so "7,5,3" is 7.5 and then ",3", which is 0.3; "8," is 8 with its
// comma consumed.
TEST_F(Lectura, UnaComaHaceDeSeparadorDecimal)
{
	abrir("7,5 ,25 8, 7,5,3", 3);
	float x;
	for (float esperado : { 7.5f, 0.25f, 8.0f, 7.5f, 0.3f }) {
		ASSERT_EQ(consola::leer_real(*e, x), resultado::numero);
		EXPECT_EQ(x, esperado);
	}
	EXPECT_EQ(consola::leer_real(*e, x), resultado::fin);
}

TEST_F(Lectura, UnCeroNegativoEsCero)
{
	for (const char *texto : { "-0", "-0.0", "-0,000", "-1e-50", "-.0e5" }) {
		SCOPED_TRACE(texto);
		abrir(texto, 1);
		float x = 1.0f;
		ASSERT_EQ(consola::leer_real(*e, x), resultado::numero);
		EXPECT_EQ(x, 0.0f);
		// Negative zero compares equal to 0.0f, so only the sign bit can tell them apart.
		EXPECT_FALSE(std::signbit(x));
	}
}

/*
 * What f writes on standard output: descriptor 1 is a temporary file
 * while it runs, for the refusals go where the programs' texts go.
 */
template <class F>
std::string
escrito_por(F f)
{
	// Text already buffered belongs to the real output, and would otherwise end up in the
	// temporary file.
	std::fflush(stdout);
	std::FILE *t = std::tmpfile();
	if (t == nullptr)
		throw std::runtime_error("no temporary file");
	int antes = dup(STDOUT_FILENO);
	dup2(fileno(t), STDOUT_FILENO);
	f();
	// This must come before descriptor 1 is put back, or what f left in the buffer would go to the
	// real output and be missing from the result.
	std::fflush(stdout);
	dup2(antes, STDOUT_FILENO);
	close(antes);
	std::string texto;
	// The duplicated descriptor shares its file position with t, which is now past the last byte
	// written.
	std::rewind(t);
	for (int c; (c = std::getc(t)) != EOF;)
		texto += static_cast<char>(c);
	std::fclose(t);
	return texto;
}

const std::string NO_NUMERO = "ERROR, DEBE INTRODUCIR UN NUMERO ENTERO\n";
const std::string FUERA =
    "ERROR, EL NUMERO DEBE ESTAR ENTRE -2147483648 Y 2147483647\n";

// rechazos is every refusal expected, joined in order, so a missing, extra or misplaced one fails
// the row.
struct caso_numero {
	const char *texto;
	resultado r;
	std::int32_t n;
	std::string rechazos;
	const char *resto;
};

// Each bad word costs one refusal and the reading goes on: "x 99999999999 - 5z" is refused three
// times before the 5, and leaves "z". Reaching the end adds no refusal and leaves n as it was.
TEST_F(Lectura, NumeroSePideHastaQueLlega)
{
	const caso_numero casos[] = {
		{ "21\n", resultado::numero, 21, "", "\n" },
		{ "uno 21 3", resultado::numero, 21, NO_NUMERO, " 3" },
		{ "uno\n-dos\n\n0x1f", resultado::numero, 31,
		    NO_NUMERO + NO_NUMERO, "" },
		{ "2147483648 -7", resultado::numero, -7, FUERA, "" },
		{ "x 99999999999 - 5z", resultado::numero, 5,
		    NO_NUMERO + FUERA + NO_NUMERO, "z" },
		{ "", resultado::fin, 0, "", "" },
		{ "uno  \n", resultado::fin, 0, NO_NUMERO, "" },
		{ "-2147483649", resultado::fin, 0, FUERA, "" },
	};
	for (const auto &c : casos) {
		for (std::size_t paso : pasos) {
			SCOPED_TRACE(::testing::Message()
			    << '"' << c.texto << "\" paso " << paso);
			abrir(c.texto, paso);
			std::int32_t n = -12345;
			// No row expects no_numero as the final result, so this start value cannot pass for an
			// answer.
			resultado r = resultado::no_numero;
			EXPECT_EQ(escrito_por([&] {
				r = consola::leer_numero(*e, n);
			}), c.rechazos);
			EXPECT_EQ(r, c.r);
			EXPECT_EQ(n, c.r == resultado::numero ? c.n : -12345);
			EXPECT_EQ(resto(), c.resto);
		}
	}
}

/* A source that hands over its text and then fails, as a broken read does. */
long
dar_y_fallar(void *dato, char *destino, std::size_t n)
{
	long k = dar(dato, destino, n);
	// With room and step above 0, dar gives 0 only once the text is used up, so from then on every
	// call fails.
	if (k == 0) {
		errno = EIO;
		return -1;
	}
	return k;
}

TEST_F(Lectura, UnaLecturaFallidaSeDistingueDelFin)
{
	for (std::size_t paso : pasos) {
		SCOPED_TRACE(paso);
		fuente = { "12 3", 0, paso };
		// The fixture's abrir would install dar, which never fails, so the source is set up by
		// hand.
		consola::abrir(*e, dar_y_fallar, &fuente);
		std::int32_t n;
		ASSERT_EQ(consola::leer_entero(*e, n), resultado::numero);
		EXPECT_EQ(n, 12);
		EXPECT_EQ(e->error, 0);
		/* The number cut short by the failure is still read. */
		ASSERT_EQ(consola::leer_entero(*e, n), resultado::numero);
		EXPECT_EQ(n, 3);
		EXPECT_EQ(consola::leer_entero(*e, n), resultado::fin);
		// A failure also comes back as fin; only the error field, looked at after it, tells it
		// from a true end.
		EXPECT_EQ(e->error, EIO);
	}
	// The same entrada, still marked with EIO, is opened again: opening must clear the error.
	abrir("", 1);
	std::int32_t n;
	EXPECT_EQ(consola::leer_entero(*e, n), resultado::fin);
	EXPECT_EQ(e->error, 0);
}

/*
 * The text for a UTF-8 terminal, converted into room of every size from
 * that of the longest character up: whatever the room, a character is
 * never cut in two, and pieces converted one after another make the
 * whole.
 */
TEST(Conversion, NingunCaracterSeParte)
{
	consola::interno::conversion c{};
	// Fills the table for bytes 0x80 to 0xFF, index 0 being 0x80. Where punto_1252 gives 0 the
	// entry keeps the length 0 it was initialised with.
	for (unsigned i = 0; i < 128; i++) {
		char32_t punto = consola::interno::punto_1252(0x80 + i);
		if (punto != 0)
			c.formas[i].n = consola::interno::a_utf8(punto,
			    c.formas[i].b);
	}
	/* 0x81 has no character in Windows-1252: it goes as it is. */
	const std::string texto = "n\xfamero \x80 \x81 \x9c\xff!";
	const std::string esperado = "n\u00famero \u20ac \x81 \u0153\u00ff!";
	// The longest character here, the euro sign, takes three bytes; with less room it could never
	// be written whole.
	for (std::size_t sitio = 3; sitio <= esperado.size(); sitio++) {
		SCOPED_TRACE(sitio);
		const char *p = texto.data();
		const char *fin = p + texto.size();
		std::string hecho;
		while (p < fin) {
			char buf[64];
			const char *antes = p;
			// convertir moves p past what it used and returns the bytes written. With room for 3,
			// a piece that starts at "o " has one byte left, too little for the euro sign, which
			// must wait for the next call.
			std::size_t k = consola::interno::convertir(c, p, fin,
			    buf, sitio);
			// A call that consumed nothing would keep this loop going for ever, so the test stops
			// here.
			ASSERT_GT(p, antes);
			ASSERT_LE(k, sitio);
			hecho.append(buf, k);
		}
		EXPECT_EQ(hecho, esperado);
	}
}

} // namespace
