// Runs one program of the site on the page's own thread.  The system
// interface (WASI) is @bjorn3/browser_wasi_shim's; what is written here
// is the terminal's side of it and the waits.
//
// A program waits for the person inside a read, or inside the key wait
// (the import consola.tecla), and a page cannot block.  The programs
// are built with binaryen's Asyncify: where one of those calls has
// nothing to give yet, the program unwinds out of _start, saving its
// stack, and the page goes on; once the person has answered, the page
// winds it back into the same call, which then returns the answer.

import { Fd } from "./wasi/fd.js";
import { ConsoleStdout } from "./wasi/fs_mem.js";
import WASI, { WASIProcExit } from "./wasi/wasi.js";
import * as wasi from "./wasi/wasi_defs.js";

const DESENROLLANDO = 1;
const REENROLLANDO = 2;
const PAGINA_WASM = 65536;

// A terminal: what wasi-libc's isatty asks for is a character device
// that cannot seek.
class Teclado extends Fd {
	constructor(linea) {
		super();
		this.linea = linea;
	}

	fd_fdstat_get() {
		const estado = new wasi.Fdstat(wasi.FILETYPE_CHARACTER_DEVICE, 0);
		estado.fs_rights_base = BigInt(wasi.RIGHTS_FD_READ);
		return { ret: wasi.ERRNO_SUCCESS, fdstat: estado };
	}

	fd_read(n) {
		return { ret: wasi.ERRNO_SUCCESS, data: this.linea.leer(n) };
	}
}

export class Ejecucion {
	// nombre and modulo: the program's name and its compiled
	// WebAssembly.Module; linea: its terminal's Linea; salida(bytes)
	// and error(bytes) show what it writes on standard output and
	// standard error; espera(que) is told each time the program waits,
	// for a "linea" or a "tecla", and fin(estado) once it has ended.
	constructor(nombre, modulo, linea, { salida, error, espera, fin }) {
		this.linea = linea;
		this.espera = espera;
		this.fin = fin;
		this.esperando = null;
		this.wasi = new WASI([nombre], [], [
			new Teclado(linea),
			new ConsoleStdout(salida),
			new ConsoleStdout(error),
		]);
		const sistema = { ...this.wasi.wasiImport };
		sistema.fd_read = this.bloqueante(
			(fd) => fd !== 0 || linea.lista(), "linea",
			this.wasi.wasiImport.fd_read);
		const consola = {
			tecla: this.bloqueante(() => false, "tecla", () => {}),
		};
		this.instancia = new WebAssembly.Instance(modulo, {
			wasi_snapshot_preview1: sistema,
			consola,
		});
		this.x = this.instancia.exports;
		this.wasi.inst = this.instancia;
		// Asyncify keeps the stack it saves in a page of memory grown
		// for it here.  wasi-libc's allocator takes only the memory it
		// grows itself beyond the module's first pages, never this.
		const memoria = this.x.memory;
		this.datos = memoria.grow(1) * PAGINA_WASM;
		this.memoria = memoria;
	}

	// The import f, which waits until lista(...) holds: unwinds when it
	// would wait, and on the way back in runs f with what came.
	bloqueante(lista, que, f) {
		return (...argumentos) => {
			if (this.x.asyncify_get_state() === REENROLLANDO) {
				this.x.asyncify_stop_rewind();
				return f(...argumentos);
			}
			if (lista(...argumentos))
				return f(...argumentos);
			const cabecera = new Uint32Array(this.memoria.buffer, this.datos, 2);
			cabecera[0] = this.datos + 8;
			cabecera[1] = this.datos + PAGINA_WASM;
			this.esperando = que;
			if (que === "tecla")
				this.linea.descartar();
			this.x.asyncify_start_unwind(this.datos);
			return 0;
		};
	}

	iniciar() {
		this.correr();
	}

	// Back into the program: the line it waits for has come, or the key.
	seguir() {
		this.esperando = null;
		this.x.asyncify_start_rewind(this.datos);
		this.correr();
	}

	correr() {
		let estado;
		try {
			this.x._start();
			if (this.x.asyncify_get_state() === DESENROLLANDO) {
				this.x.asyncify_stop_unwind();
				this.espera(this.esperando);
				return;
			}
			estado = 0;
		} catch (e) {
			if (!(e instanceof WASIProcExit))
				throw e;
			estado = e.code;
		}
		this.esperando = null;
		this.fin(estado);
	}
}
