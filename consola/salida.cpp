/*
 * Standard output.  The programs write with stdio, and what they wrote
 * is flushed before a read that may wait for the person to answer; how
 * the bytes leave is the platform's (linux/, wasi/, windows/).
 *
 * A write that failed is found where the output is flushed, before the
 * next read: whether stdio wrote a full buffer on its own or the flush
 * did, no more input is read after it.  That is what ends a program
 * whose reader has gone where no SIGPIPE does: on Windows, and under
 * whoever started us with SIGPIPE ignored.  At the end standard output
 * is closed, for a file system may report a failed write only then.
 * The failure is reported once, on standard error, with status 1.
 * Standard error is written only on the way to that status, so its own
 * failure cannot change it.
 */

#include "consola.hpp"
#include "interno.hpp"

#include <cstdio>
#include <cstdlib>

namespace consola {

namespace {

int error_de_salida;

/*
 * Standard output that is no terminal is written in large blocks: a
 * long run of refusals then costs a few hundred writes, not one for
 * every 4 KiB.  The buffer is static, and the pages of it that a short
 * dialogue never reaches are never touched.  A terminal is line
 * buffered, in the first page of it.
 */
alignas(PAGINA) char salida[16 * PAGINA];

/*
 * Flushes standard output; false once a write to it has failed, in
 * this flush or in one that stdio made on its own since.  A failed
 * write drops what stdio held, so this flush may have nothing left to
 * write: errno then still holds the failed write's reason, for nothing
 * between sets it, unless the writer kept it already.
 */
bool
vaciar_y_comprobar()
{
	if (std::fflush(stdout) != EOF && !std::ferror(stdout))
		return true;
	interno::guardar_error(interno::motivo_de_salida());
	return false;
}

int
fallar_salida()
{
	interno::informar("ERROR, NO SE PUDO ESCRIBIR LA SALIDA",
	    error_de_salida);
	return 1;
}

} // namespace

/* Only the first failure is reported: later ones follow from it. */
void
interno::guardar_error(int motivo)
{
	if (error_de_salida == 0)
		error_de_salida = motivo;
}

void
preparar()
{
	interno::preparar_salida(salida, sizeof salida);
}

void
vaciar_salida()
{
	if (!vaciar_y_comprobar())
		std::exit(fallar_salida());
}

int
terminar()
{
	if (!vaciar_y_comprobar())
		return fallar_salida();
	if (std::fclose(stdout) != 0) {
		interno::guardar_error(interno::motivo_de_salida());
		return fallar_salida();
	}
	return 0;
}

} // namespace consola
