// Runs one program of the site in a worker of its own (proceso.js),
// so that neither its start nor a long stretch of its work holds up
// the page.  Here is the page's side: the program's terminal line, its
// output and its waits.
//
// The worker asks for a line only when the program has read all that
// it was given, and takes all the lines typed ahead at once.  While it
// works, the line keeps the echo of what is typed (linea.js).

export class Ejecucion {
	// nombre and modulo: the program's name and its compiled
	// WebAssembly.Module; linea: its terminal's Linea; estado: where
	// the program is (estado.js), which this keeps while it runs, from
	// its start to its end, which fin tells; salida(bytes)
	// and error(bytes) show what it writes on standard output and
	// standard error; espera(que) is told each time the program waits,
	// for a "linea" or a "tecla"; fin(estado) once it has ended, and
	// falla(error) if it broke instead (a trap, a worker that did not
	// load); inicio() once, when the program has started or could not.
	constructor(nombre, modulo, linea, estado,
	    { salida, error, espera, fin, falla, inicio }) {
		this.nombre = nombre;
		this.modulo = modulo;
		this.linea = linea;
		this.estado = estado;
		this.escritura = [null, salida, error];
		this.espera = espera;
		this.fin = fin;
		this.falla = falla;
		this.inicio = inicio;
		this.trabajador = null;
	}

	iniciar() {
		this.estado.poner("trabajando");
		this.linea.retener();
		this.trabajador = new Worker(new URL("./proceso.js", import.meta.url),
		    { type: "module" });
		this.trabajador.onmessage = (e) => this.recibir(e.data);
		this.trabajador.onerror = (e) => {
			e.preventDefault();
			this.acabar(() => this.falla(new Error(e.message ?? "error")));
		};
		this.trabajador.onmessageerror = () =>
		    this.acabar(() => this.falla(new Error("mensaje ilegible")));
		this.trabajador.postMessage({ nombre: this.nombre, modulo: this.modulo });
	}

	recibir({ escrito, espera, fin, falla }) {
		if (this.trabajador === null)
			return;
		this.empezado();
		for (const [fd, bytes] of escrito)
			this.escritura[fd](bytes);
		if (espera !== undefined)
			this.esperar(espera);
		else if (fin !== undefined)
			this.acabar(() => this.fin(fin));
		else if (falla !== undefined)
			this.acabar(() => this.falla(new Error(falla)));
	}

	empezado() {
		const inicio = this.inicio;
		this.inicio = null;
		inicio?.();
	}

	esperar(que) {
		// A key answers the wait, not what was typed before it.
		if (que === "tecla")
			this.linea.descartar();
		else
			this.linea.soltar();
		this.estado.poner(que);
		this.espera(que);
	}

	// Back into the program: the line it waits for has come, or the key.
	seguir() {
		const que = this.estado.que;
		this.estado.poner("trabajando");
		this.linea.retener();
		if (que === "linea")
			this.trabajador.postMessage({ lineas: this.linea.tomar() });
		else
			this.trabajador.postMessage({ tecla: true });
	}

	// The program is left where it is, at a wait or in the middle of
	// its work, and nothing more of it reaches the page.
	parar() {
		this.trabajador?.terminate();
		this.trabajador = null;
	}

	acabar(decir) {
		if (this.trabajador === null)
			return;
		this.empezado();
		this.parar();
		decir();
	}
}
