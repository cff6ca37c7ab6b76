/*
 * Reading real numbers, and asking for one, in a file of their own: a
 * program that reads none links nothing of this, nor of what it
 * converts digits with.  The grammar is that of scanf's "%f", with a
 * comma allowed in place of the full stop.  A number is read in two
 * steps: its text is scanned into its significant digits and a power
 * of ten, which are then converted to the nearest float.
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

/*
 * The significant digits of a number, and the power of ten they are
 * multiplied by: what scanning the text leaves for the conversion.
 * Past CIFRAS digits, sobran tells whether any that were left out is
 * not 0.
 */
struct cifras {
	char texto[CIFRAS + 32];
	std::size_t n;
	bool sobran;
	std::int64_t exponente;
};

/*
 * Reads the digits of a number, its separator and its exponent, which
 * are known to start here.  Zeros before the first significant digit
 * only move the decimal point, and digits past CIFRAS only the power
 * of ten.
 */
void
escanear(entrada &e, cifras &d)
{
	std::size_t n = 0;
	bool sobran = false;
	bool fraccion = false;
	std::int64_t exponente = 0;
	int c;

	for (;; e.ini++) {
		c = mirar(e, 0);
		if (es_separador(c) && !fraccion) {
			fraccion = true;
			continue;
		}
		if (!es_decimal(c))
			break;
		if (n < CIFRAS && (n > 0 || c != '0')) {
			d.texto[n++] = static_cast<char>(c);
			exponente -= fraccion;
		} else if (n == 0) {
			exponente -= fraccion;
		} else {
			sobran |= c != '0';
			exponente += !fraccion;
		}
	}
	d.n = n;
	d.sobran = sobran;
	d.exponente = exponente + leer_exponente(e);
}

/*
 * The float nearest the digits' value, or false when its magnitude is
 * past every float.  A grade, as most numbers typed, has a few digits
 * and a small power of ten, and is worked out in double arithmetic;
 * the rest are written out as digits and an exponent for strtof.
 */
bool
convertir(cifras &d, float &x)
{
	if (d.n == 0) {
		x = 0.0f;
		return true;
	}
	if (aritmetica_exacta && d.n <= CIFRAS_EXACTAS &&
	    d.exponente >= -POTENCIA_EXACTA && d.exponente <= POTENCIA_EXACTA) {
		std::int64_t m = 0;
		for (std::size_t k = 0; k < d.n; k++)
			m = m * 10 + (d.texto[k] - '0');
		double v = static_cast<double>(m);
		if (d.exponente < 0)
			v /= potencias[-d.exponente];
		else
			v *= potencias[d.exponente];
		if (!entre_dos_floats(v)) {
			x = static_cast<float>(v);
			return true;
		}
	}

	/*
	 * With no decimal point in the text, no locale reads it otherwise
	 * (and the programs keep the C locale for numbers anyway).
	 * strtof rounds correctly, in the rounding mode of the moment,
	 * which the programs never change.  libstdc++'s from_chars would
	 * round as well, but it asks the maths library for the rounding
	 * mode (fegetround), and so would have the programs load that
	 * library for this alone.
	 */
	std::size_t n = d.n;
	std::int64_t exponente = d.exponente;
	if (d.sobran) {
		d.texto[n++] = '1';
		exponente--;
	}
	if (exponente > EXPONENTE_MAXIMO)
		exponente = EXPONENTE_MAXIMO;
	if (exponente < -EXPONENTE_MAXIMO)
		exponente = -EXPONENTE_MAXIMO;
	d.texto[n++] = 'e';
	char *fin = std::to_chars(d.texto + n, d.texto + sizeof d.texto - 1,
	    exponente).ptr;
	*fin = '\0';

	/* Too small is zero, or a subnormal; too large has no float. */
	x = std::strtof(d.texto, nullptr);
	return x <= FLT_MAX;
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

	cifras d;
	escanear(e, d);
	float v;
	if (!convertir(d, v))
		return resultado::fuera_de_rango;
	/* A typed -0 is zero; the sign of a float's zero is no grade. */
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
