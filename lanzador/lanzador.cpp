/*
 * The Start menu's way into a program on Windows: "lanzador NAME" runs
 * NAME.exe, of the folder lanzador is in, in the console window that
 * Windows opened for lanzador, waits for it, and then keeps the window
 * open until a key is pressed, so that the program's last lines can
 * still be read.  No command prompt stands in between: a lab's Group
 * Policy "Prevent access to the command prompt" stops cmd.exe before
 * it runs anything.  The programs themselves are not changed, and
 * lanzador ends with the program's own status.
 */

#include <conio.h>
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

namespace {

constexpr int FALLO = 1;

/* A program's name as programas.txt allows it, and nothing else: no
 * folder, no option, nothing that could name another file. */
bool
nombre_valido(const char *nombre)
{
	if (*nombre == '\0')
		return false;
	for (const char *c = nombre; *c != '\0'; c++)
		if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') ||
		    *c == '_'))
			return false;
	return true;
}

/* The folder of this executable, with its last backslash, in UTF-16, so
 * that any folder a school picks is found whatever its letters. */
std::wstring
carpeta_propia()
{
	std::wstring ruta(MAX_PATH, L'\0');
	for (;;) {
		DWORD n = GetModuleFileNameW(nullptr, ruta.data(),
		    static_cast<DWORD>(ruta.size()));
		if (n == 0)
			return L"";
		if (n < ruta.size()) {
			ruta.resize(n);
			break;
		}
		ruta.resize(ruta.size() * 2);
	}
	return ruta.substr(0, ruta.rfind(L'\\') + 1);
}

/* The folder of whoever starts the entry, which he may write to (a
 * student's "> informe.txt"), where the install's bin cannot be: an
 * MSI's entry cannot name it, for it names its working folder when it
 * is installed, as the one who installs it. */
std::wstring
carpeta_de_trabajo()
{
	std::wstring carpeta(MAX_PATH, L'\0');
	DWORD n = GetEnvironmentVariableW(L"USERPROFILE", carpeta.data(),
	    static_cast<DWORD>(carpeta.size()));
	if (n >= carpeta.size()) {
		carpeta.resize(n);
		n = GetEnvironmentVariableW(L"USERPROFILE", carpeta.data(),
		    static_cast<DWORD>(carpeta.size()));
	}
	if (n == 0 || n >= carpeta.size())
		return L"";
	carpeta.resize(n);
	return carpeta;
}

/* Ctrl+C and Ctrl+Break reach every process of the console: they end
 * the program, as at any console, and lanzador stays to say so.  A
 * handler of its own, unlike ignoring them, is not inherited. */
BOOL WINAPI
al_interrumpir(DWORD suceso)
{
	return suceso == CTRL_C_EVENT || suceso == CTRL_BREAK_EVENT;
}

/* The program's status, or -1 if it could not be started. */
long
ejecutar(const char *nombre)
{
	std::wstring programa = carpeta_propia();
	for (const char *c = nombre; *c != '\0'; c++)
		programa += static_cast<wchar_t>(*c);
	programa += L".exe";
	std::wstring orden = L"\"" + programa + L"\"";
	std::wstring carpeta = carpeta_de_trabajo();

	/* Its standard streams are ours, whatever they are: the console,
	 * or the pipes of whoever started lanzador. */
	STARTUPINFOW inicio = {};
	inicio.cb = sizeof inicio;
	inicio.dwFlags = STARTF_USESTDHANDLES;
	inicio.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
	inicio.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
	inicio.hStdError = GetStdHandle(STD_ERROR_HANDLE);
	for (HANDLE h : {inicio.hStdInput, inicio.hStdOutput, inicio.hStdError})
		if (h != nullptr && h != INVALID_HANDLE_VALUE)
			SetHandleInformation(h, HANDLE_FLAG_INHERIT,
			    HANDLE_FLAG_INHERIT);
	PROCESS_INFORMATION proceso = {};
	if (!CreateProcessW(programa.c_str(), orden.data(), nullptr, nullptr,
	    TRUE, 0, nullptr, carpeta.empty() ? nullptr : carpeta.c_str(),
	    &inicio, &proceso))
		return -1;
	CloseHandle(proceso.hThread);
	WaitForSingleObject(proceso.hProcess, INFINITE);
	DWORD estado = FALLO;
	GetExitCodeProcess(proceso.hProcess, &estado);
	CloseHandle(proceso.hProcess);
	return static_cast<long>(estado);
}

/* One key at the console, what was typed before it flushed; with no
 * console (a pipe), one byte of the input, or its end. */
void
esperar_tecla()
{
	std::fflush(stdout);
	HANDLE h = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
	    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
	    nullptr);
	if (h != INVALID_HANDLE_VALUE) {
		FlushConsoleInputBuffer(h);
		CloseHandle(h);
		_getch();
		return;
	}
	char c;
	DWORD leidos;
	ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &leidos, nullptr);
}

} // namespace

int
main(int argc, char **argv)
{
	SetConsoleCtrlHandler(al_interrumpir, TRUE);
	if (argc != 2 || !nombre_valido(argv[1])) {
		std::fputs("Uso: lanzador PROGRAMA (su nombre, sin .exe)\n", stderr);
		return FALLO;
	}
	long estado = ejecutar(argv[1]);
	/* A program may leave its last line open (adder's sum): the words
	 * go on a line of their own, ASCII, right in any code page. */
	if (estado < 0)
		std::printf("\nNo se pudo abrir %s.exe. Pulse una tecla para "
		    "cerrar esta ventana.\n", argv[1]);
	else
		std::printf("\nFin de %s. Pulse una tecla para cerrar esta "
		    "ventana.\n", argv[1]);
	esperar_tecla();
	return estado < 0 ? FALLO : static_cast<int>(estado);
}
