// Where the program is, kept here alone: every module of the page
// reads it from here.  "cargando" until the first run starts (keys
// typed meanwhile are kept for it), "trabajando" while a run works,
// "linea" or "tecla" while it waits for the person, "fin" once it has
// ended, "error" once it broke or could not be loaded.
//
// The terminal's text area is described by where the program is: the
// question that waits, or the program's last line, and whether it has
// ended.  A screen reader says it after the text area's name each time
// the keyboard comes back to it (Tab, Back, a button), and tells where
// the person is.  It is written only while the text area has not the
// keyboard, and as it takes it: a description that changes under the
// focus is said at once (Orca does), on top of the region, which says
// the same.
//
// The tests are told in data-estado and data-esperas on <body>,
// written here alone and never read back: where the program was once
// the terminal shows all that it wrote until then (pagina.js says
// when), and how many times it has waited.

// The key that starts the program again, at any moment (mandos.js).
export const OTRA_VEZ = "F2";

// A line as a screen reader is to have it: its spaces one.
function plana(linea) {
	return linea.split(/\s+/).filter((p) => p !== "").join(" ");
}

export class Estado {
	// cuerpo: the element that carries the tests' signal; teclado:
	// the terminal's text area.
	constructor(cuerpo, teclado) {
		this.cuerpo = cuerpo;
		this.teclado = teclado;
		this.que = "cargando";
		// Runs started, and waits told to the tests.
		this.corridas = 0;
		this.esperas = 0;
		// The run's last line with text, the line it is writing, and
		// the page's last status.
		this.ultima = "";
		this.resto = "";
		this.aviso = "";
		this.descripcion = document.createElement("p");
		this.descripcion.id = "donde";
		this.descripcion.hidden = true;
		teclado.after(this.descripcion);
		teclado.setAttribute("aria-describedby", this.descripcion.id);
		teclado.addEventListener("focus", () => this.describir(true));
		teclado.addEventListener("blur", () => this.describir(true));
	}

	poner(que) {
		this.que = que;
		this.describir(false);
	}

	// A new run; how many there were before it.
	nuevaCorrida() {
		this.ultima = this.resto = "";
		return this.corridas++;
	}

	// What the program wrote: only its last lines are looked at, for
	// a flood of output comes here too.
	escrito(texto) {
		const todo = this.resto + texto;
		const fin = todo.lastIndexOf("\n");
		if (fin < 0) {
			this.resto = todo;
			return;
		}
		this.resto = todo.slice(fin + 1);
		for (let i = fin; i >= 0;) {
			const j = i === 0 ? -1 : todo.lastIndexOf("\n", i - 1);
			const linea = todo.slice(j + 1, i);
			if (/\S/.test(linea)) {
				this.ultima = plana(linea);
				return;
			}
			i = j;
		}
	}

	// The page's status line.
	avisado(texto) {
		this.aviso = texto;
	}

	describir(yendo) {
		if (!yendo && document.activeElement === this.teclado)
			return;
		const linea = plana(this.resto) || this.ultima;
		let texto = linea;
		if (this.acabado()) {
			texto = `${linea} ${this.aviso} ${OTRA_VEZ}: empezar de nuevo.`;
		} else if (this.que === "trabajando" && linea !== "") {
			texto = `${linea} (el programa está trabajando)`;
		}
		this.descripcion.textContent = texto.trim();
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
