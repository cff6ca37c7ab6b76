// A worker that runs one program, off the page's thread: however long
// the program takes to start or to answer, the page goes on taking
// keys and drawing.  The system interface (WASI) is
// @bjorn3/browser_wasi_shim's; what is written here is the terminal's
// side of it and the waits.  ejecutar.js is the page's side.
//
// A program waits for the person inside a read, or inside the key wait
// (the import consola.tecla), and nothing here blocks: the programs are
// built with binaryen's Asyncify.  Where one of those calls has nothing
// to give yet, the program unwinds out of _start, saving its stack, and
// the worker says what it waits for; once the page sends the answer,
// the worker winds it back into the same call, which then returns it.
//
// The page says:	the worker answers, each time with what was written:
//   { nombre, modulo }	{ espera: "linea" | "tecla" }, or
//   { lineas }		{ fin: estado }, or
//   { tecla }		{ falla: mensaje }
// and, while the program runs on, with what it writes, at the end of a
// line every PAUSA ms.

import { Lineas } from "./linea.js";
import { Fd } from "./wasi/fd.js";
import { ConsoleStdout } from "./wasi/fs_mem.js";
import WASI, { WASIProcExit } from "./wasi/wasi.js";
import * as wasi from "./wasi/wasi_defs.js";

const DESENROLLANDO = 1;
const REENROLLANDO = 2;
const PAGINA_WASM = 65536;
const PAUSA = 250;

// What the page handed over and the program has not read yet.
const lineas = new Lineas();
// What the program wrote since the last message: [fd, bytes] in order,
// for standard output and standard error go to the page mixed as the
// program wrote them.
let escrito = [];
let enviado = 0;
let x = null;
let datos = 0;
let esperando = null;

// A terminal: what wasi-libc's isatty asks for is a character device
// that cannot seek.
class Teclado extends Fd {
	fd_fdstat_get() {
		const estado = new wasi.Fdstat(wasi.FILETYPE_CHARACTER_DEVICE, 0);
		estado.fs_rights_base = BigInt(wasi.RIGHTS_FD_READ);
		return { ret: wasi.ERRNO_SUCCESS, fdstat: estado };
	}

	fd_read(n) {
		return { ret: wasi.ERRNO_SUCCESS, data: lineas.leer(n) };
	}
}

function enviar(mensaje) {
	postMessage({ escrito, ...mensaje });
	escrito = [];
	enviado = performance.now();
}

// The shim gives each write its own copy of the bytes, and reads its
// length after this: the copy is posted, not moved.  A long stretch of
// output goes to the page as it comes, at the end of a line: each
// message is said to a screen reader as one update.
function escribir(fd) {
	return (bytes) => {
		escrito.push([fd, bytes]);
		if (performance.now() - enviado >= PAUSA &&
		    bytes[bytes.length - 1] === 0x0a)
			enviar({});
	};
}

// The import f, which waits until lista(...) holds: unwinds when it
// would wait, and on the way back in runs f with what came.
function bloqueante(lista, que, f) {
	return (...argumentos) => {
		if (x.asyncify_get_state() === REENROLLANDO) {
			x.asyncify_stop_rewind();
			return f(...argumentos);
		}
		if (lista(...argumentos))
			return f(...argumentos);
		const memoria = x.memory.buffer;
		const cabecera = new Uint32Array(memoria, datos, 2);
		cabecera[0] = datos + 8;
		cabecera[1] = datos + PAGINA_WASM;
		esperando = que;
		// A key answers the wait, not what was typed before it.
		if (que === "tecla")
			lineas.descartar();
		x.asyncify_start_unwind(datos);
		return 0;
	};
}

function iniciar(nombre, modulo) {
	const sistema = new WASI([nombre], [], [
		new Teclado(),
		new ConsoleStdout(escribir(1)),
		new ConsoleStdout(escribir(2)),
	]);
	const importados = { ...sistema.wasiImport };
	importados.fd_read = bloqueante(
	    (fd) => fd !== 0 || lineas.lista(), "linea",
	    sistema.wasiImport.fd_read);
	const instancia = new WebAssembly.Instance(modulo, {
		wasi_snapshot_preview1: importados,
		consola: { tecla: bloqueante(() => false, "tecla", () => {}) },
	});
	x = instancia.exports;
	sistema.inst = instancia;
	// Asyncify keeps the stack it saves in a page of memory grown for
	// it here.  wasi-libc's allocator takes only the memory it grows
	// itself beyond the module's first pages, never this.
	datos = x.memory.grow(1) * PAGINA_WASM;
}

// What a trap or the shim says, an Error or a bare string.
function razon(e) {
	return e?.message ?? String(e);
}

function correr() {
	// What the program writes before it waits goes with the wait, in
	// one message: the page announces a message's text as one update.
	enviado = performance.now();
	try {
		x._start();
		if (x.asyncify_get_state() === DESENROLLANDO) {
			x.asyncify_stop_unwind();
			enviar({ espera: esperando });
			return;
		}
		enviar({ fin: 0 });
	} catch (e) {
		if (e instanceof WASIProcExit)
			enviar({ fin: e.code });
		else
			enviar({ falla: razon(e) });
	}
}

onmessage = ({ data }) => {
	if (data.modulo !== undefined) {
		try {
			iniciar(data.nombre, data.modulo);
		} catch (e) {
			enviar({ falla: razon(e) });
			return;
		}
		correr();
		return;
	}
	for (const linea of data.lineas ?? [])
		lineas.poner(linea);
	esperando = null;
	x.asyncify_start_rewind(datos);
	correr();
};
