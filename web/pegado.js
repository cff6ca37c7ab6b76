// A paste, which goes to the line a piece at a time (entrada.js takes
// it from the browser).

const PIEZA_PEGADA = 2048;

export class Pegado {
	// salida and estado: the page's (salida.js, estado.js); enviar(datos)
	// types keys at the line; largo(si) shows or hides the way to leave
	// a long paste for a new run.
	constructor({ salida, estado, enviar, largo }) {
		this.salida = salida;
		this.estado = estado;
		this.enviar = enviar;
		this.largo = largo;
		// The paste waits here, from pegadoDesde.
		this.pegado = "";
		this.pegadoDesde = 0;
		this.pegando = false;
	}

	// Whether a paste still has lines to give.
	pegandoAun() {
		return this.pegadoDesde < this.pegado.length;
	}

	// A new run: nothing of a paste is left for it.
	olvidar() {
		this.pegado = "";
		this.pegadoDesde = 0;
		this.pegando = false;
	}

	// A paste goes to the line a piece at a time, the next once the
	// terminal has drawn what the last one made the program write: a
	// paste of a megabyte neither holds the page in one long task nor
	// fills the text area.  A key wait drops the rest, as it drops any
	// keys typed ahead; so do the end and Ctrl+C.
	alimentar() {
		this.pegando = false;
		const seguidas = this.pegadoDesde > 0;
		const estado = this.estado;
		if (!this.pegandoAun() || estado.acabado() ||
		    (seguidas && estado.que === "tecla")) {
			this.olvidar();
			if (seguidas && estado.corriendo())
				this.largo(false);
			return;
		}
		// The next piece waits for the program to have answered the
		// last, at its next wait (reanudar).
		if (seguidas && estado.que === "trabajando")
			return;
		// A piece ends at the end of a line where it can: a line split
		// in two would show its first part echoed before the answers to
		// the lines above it.
		const pegado = this.pegado;
		let fin = Math.min(pegado.length, this.pegadoDesde + PIEZA_PEGADA);
		const corte = fin < pegado.length ? pegado.lastIndexOf("\n", fin - 1) : -1;
		if (corte >= this.pegadoDesde)
			fin = corte + 1;
		else if (fin < pegado.length && /[\uD800-\uDBFF]/.test(pegado[fin - 1]))
			fin--;
		const pieza = pegado.slice(this.pegadoDesde, fin);
		this.pegadoDesde = fin;
		this.enviar(pieza);
		if (this.pegandoAun()) {
			this.pegando = true;
			// A long paste can be left for a new run.
			this.largo(true);
			this.salida.dibujado(() => setTimeout(() => this.alimentar()));
		} else {
			this.alimentar();
		}
	}

	// The program waits again: a paste goes on once the terminal has
	// drawn what it wrote.
	reanudar() {
		if (!this.pegandoAun() || this.pegando)
			return;
		this.pegando = true;
		this.salida.dibujado(() => setTimeout(() => this.alimentar()));
	}

	// The text of a paste, after what is left of the last.
	pegar(texto) {
		this.pegado = this.pegado.slice(this.pegadoDesde) +
		    texto.replace(/\r\n?/g, "\n");
		this.pegadoDesde = 0;
		if (!this.pegando)
			this.alimentar();
	}
}
