/*
 * Reading real numbers, in a file of their own: a program that reads
 * none links nothing of this, nor of what it converts digits with.
 */

#include "consola.hpp"
#include "interno.hpp"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace consola {

using namespace interno;

namespace {

/*
 * Significant digits kept of a real number.  A value halfway between
 * two floats has at most 113 of them, so the digits past these can
 * only tell which side of such a value the number lies on, and a
 * single stand-in digit does that.
 */
constexpr std::size_t CIFRAS = 128;

/*
 * Up to 15 digits make an integer that a double holds exactly, and the
 * powers of ten up to 10^22 are exact doubles too; one multiplication
 * or division of the two is then rounded once, correctly, to a double.
 * Every float, and every value halfway between two, is a double too,
 * so rounding that double to a float rounds the number correctly,
 * unless the double fell on such a halfway value: the number may lie a
 * hair to either side of it, and takes the long way.  That holds only
 * where double arithmetic is done in double (not on the x87 unit).
 */
constexpr std::size_t CIFRAS_EXACTAS = 15;
constexpr double potencias[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
	1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
	1e20, 1e21, 1e22 };
constexpr std::int64_t POTENCIA_EXACTA = 22;
constexpr bool aritmetica_exacta = FLT_EVAL_METHOD == 0 &&
    std::numeric_limits<double>::is_iec559;

/* Decimal exponents past these give 0 or infinity from any mantissa. */
constexpr std::int64_t EXPONENTE_MAXIMO = 100000;

/*
 * A double halfway between two floats: of the 29 bits it has past a
 * float's, the first is 1 and the rest 0.  For normal floats only,
 * which all the quotients and products of the fast path are: they lie
 * between 10^-22 and 10^37.
 */
bool
entre_dos_floats(double d)
{
	return (std::bit_cast<std::uint64_t>(d) & 0x1FFFFFFF) == 0x10000000;
}

bool
es_separador(int c)
{
	return c == '.' || c == ',';
}

/*
 * The exponent of a real number, when one follows: e or E, an optional
 * sign and at least one digit.  Saturates far past any float.
 */
std::int64_t
leer_exponente(entrada &e)
{
	int c = mirar(e, 0);
	if (c != 'e' && c != 'E')
		return 0;
	std::size_t i = 1;
	c = mirar(e, 1);
	if (c == '+' || c == '-')
		i = 2;
	if (!es_decimal(mirar(e, i)))
		return 0;
	bool negativo = c == '-';
	e.ini += i;

	std::int64_t x = 0;
	while (es_decimal(c = mirar(e, 0))) {
		e.ini++;
		if (x < EXPONENTE_MAXIMO)
			x = x * 10 + (c - '0');
	}
	return negativo ? -x : x;
}

} // namespace

resultado
leer_real(entrada &e, float &x)
{
	int c = saltar_blancos(e);
	if (c == FIN)
		return resultado::fin;

	bool negativo = c == '-';
	std::size_t i = c == '+' || c == '-';
	c = mirar(e, i);
	if (!es_decimal(c) && !(es_separador(c) && es_decimal(mirar(e, i + 1))))
		return saltar_palabra(e);
	e.ini += i;

	/*
	 * The number is taken as the integer made of its significant
	 * digits times a power of ten, and handed to strtof in that form:
	 * with no decimal point in it, no locale reads it otherwise (and
	 * the programs keep the C locale for numbers anyway).
	 * strtof rounds correctly, in the rounding mode of the moment,
	 * which the programs never change.  libstdc++'s from_chars would
	 * round as well, but it asks the maths library for the rounding
	 * mode (fegetround), and so would have the programs load that
	 * library for this alone.
	 */
	char texto[CIFRAS + 32];
	std::size_t n = 0;
	bool sobran = false;
	bool fraccion = false;
	std::int64_t exponente = 0;
	for (;; e.ini++) {
		c = mirar(e, 0);
		if (es_separador(c) && !fraccion) {
			fraccion = true;
			continue;
		}
		if (!es_decimal(c))
			break;
		if (n < CIFRAS && (n > 0 || c != '0')) {
			texto[n++] = static_cast<char>(c);
			exponente -= fraccion;
		} else if (n == 0) {
			exponente -= fraccion;
		} else {
			sobran |= c != '0';
			exponente += !fraccion;
		}
	}
	exponente += leer_exponente(e);

	if (n == 0) {
		/* A typed -0 is zero; the sign of a float's zero is no grade. */
		x = 0.0f;
		return resultado::numero;
	}
	if (aritmetica_exacta && n <= CIFRAS_EXACTAS &&
	    exponente >= -POTENCIA_EXACTA && exponente <= POTENCIA_EXACTA) {
		std::int64_t m = 0;
		for (std::size_t k = 0; k < n; k++)
			m = m * 10 + (texto[k] - '0');
		double v = static_cast<double>(m);
		if (exponente < 0)
			v /= potencias[-exponente];
		else
			v *= potencias[exponente];
		if (!entre_dos_floats(v)) {
			x = static_cast<float>(negativo ? -v : v);
			return resultado::numero;
		}
	}
	if (sobran) {
		texto[n++] = '1';
		exponente--;
	}
	if (exponente > EXPONENTE_MAXIMO)
		exponente = EXPONENTE_MAXIMO;
	if (exponente < -EXPONENTE_MAXIMO)
		exponente = -EXPONENTE_MAXIMO;
	texto[n++] = 'e';
	char *fin = std::to_chars(texto + n, texto + sizeof texto - 1,
	    exponente).ptr;
	*fin = '\0';

	/* Too small is zero, or a subnormal; too large has no float. */
	float v = std::strtof(texto, nullptr);
	if (v > FLT_MAX)
		return resultado::fuera_de_rango;
	x = negativo && v != 0.0f ? -v : v;
	return resultado::numero;
}

bool
pedir_real(float &x)
{
	resultado r = leer_real(entrada_estandar(), x);
	if (r == resultado::fin)
		fallar_entrada();
	return r == resultado::numero;
}

} // namespace consola
