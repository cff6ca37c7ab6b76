// Where the program is, kept here alone: every module of the page
// reads it from here.  "cargando" until the first run starts (keys
// typed meanwhile are kept for it), "trabajando" while a run works,
// "linea" or "tecla" while it waits for the person, "fin" once it has
// ended, "error" once it broke or could not be loaded.
//
// The tests are told in data-estado and data-esperas on <body>,
// written here alone and never read back: where the program was once
// the terminal shows all that it wrote until then (pagina.js says
// when), and how many times it has waited.

export class Estado {
	// cuerpo: the element that carries the tests' signal.
	constructor(cuerpo) {
		this.cuerpo = cuerpo;
		this.que = "cargando";
		// Runs started, and waits told to the tests.
		this.corridas = 0;
		this.esperas = 0;
	}

	poner(que) {
		this.que = que;
	}

	// What the program waits for, "linea" or "tecla", or null.
	esperando() {
		return this.que === "linea" || this.que === "tecla" ? this.que : null;
	}

	// Whether a run is under way, waiting or not.
	corriendo() {
		return this.que === "trabajando" || this.esperando() !== null;
	}

	// Whether a run has ended, with nothing started since.
	acabado() {
		return this.que === "fin" || this.que === "error";
	}

	// The tests' signal: que, where the program was when what is shown
	// now was written.
	senalar(que) {
		if (que === "linea" || que === "tecla")
			this.cuerpo.dataset.esperas = String(++this.esperas);
		this.cuerpo.dataset.estado = que;
	}
}
