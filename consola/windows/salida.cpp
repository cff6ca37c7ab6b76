/*
 * Standard output on Windows.  The programs write Windows-1252 text.
 * A pipe or a file gets those bytes as they are, in large blocks; a
 * console keeps the C run-time's own buffering, and is switched to that
 * code page for as long as the program runs, so that the person reads
 * the letters that were meant.
 */

#include "interno.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <windows.h>

namespace consola {

namespace {

/*
 * A Windows console shows bytes in its output code page, an OEM one
 * (850, 437) unless someone changed it, in which 0xFA, the u with an
 * acute accent of Windows-1252, is a middle dot.  The console is shared
 * with whoever started us, so its code page is put back however the
 * program ends: at exit, or on Ctrl+C, Ctrl+Break or the window being
 * closed, which end the process without running exit's handlers.  Every
 * way to exit has flushed standard output before, and the last has
 * closed it.
 */
constexpr UINT WINDOWS_1252 = 1252;
UINT pagina_previa;

void
devolver_pagina()
{
	SetConsoleOutputCP(pagina_previa);
}

BOOL WINAPI
al_terminar(DWORD)
{
	SetConsoleOutputCP(pagina_previa);
	return FALSE;	/* the usual ending follows */
}

} // namespace

void
interno::preparar_salida(char *bufer, std::size_t n)
{
	DWORD modo;

	/* Unlike _isatty, this is false for the NUL device. */
	if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &modo)) {
		std::setvbuf(stdout, bufer, _IOFBF, n);
		return;
	}
	pagina_previa = GetConsoleOutputCP();
	if (pagina_previa != WINDOWS_1252 && SetConsoleOutputCP(WINDOWS_1252)) {
		std::atexit(devolver_pagina);
		SetConsoleCtrlHandler(al_terminar, TRUE);
	}
}

/*
 * The C run-time has no errno of its own for a pipe whose reader has
 * gone, and says EINVAL; the system's code for the failure tells.
 */
int
interno::motivo_de_salida()
{
	if (errno == EINVAL) {
		switch (_doserrno) {
		case ERROR_BROKEN_PIPE:
		case ERROR_NO_DATA:
		case ERROR_PIPE_NOT_CONNECTED:
			return EPIPE;
		}
	}
	return errno;
}

/* Standard error is unbuffered, and in text mode ends lines with CR LF. */
void
interno::escribir_error(const char *linea, std::size_t n)
{
	std::fwrite(linea, 1, n, stderr);
}

} // namespace consola
