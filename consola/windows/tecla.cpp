/*
 * The wait for one key at the end of a program, on Windows: the
 * console's input is flushed of what was typed before, then one key is
 * read without echo.  With no console, there is nothing to wait for.
 */

#include "consola.hpp"

#include <conio.h>
#include <windows.h>

namespace consola {

void
esperar_tecla()
{
	vaciar_salida();
	HANDLE h = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
	    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
	    nullptr);
	if (h == INVALID_HANDLE_VALUE)
		return;
	FlushConsoleInputBuffer(h);
	CloseHandle(h);
	_getch();
}

} // namespace consola
