// What the person types, pastes or taps at the terminal's box.
//
// Phone keyboards, dictation, emoji panels, autocorrect and input
// methods put text in the text area in ways xterm does not all follow
// (text with no key event, compositions that are changed or undone,
// keys that all say 229); each would need a case of its own.  Instead
// the text area is kept holding the end of the line being typed, and
// whatever any of them leaves there is taken as the new line: what
// differs from the line is erased and typed again, so the line is
// always what the person sees.  Only keys that are not text (Enter,
// Ctrl and a letter) are read from key events.  The text area is the
// page's own (pantalla.js), and xterm sees none of these events: the
// listeners here run first, on the terminal's box, and stop them.  A
// line break that a keyboard puts in the text area is Enter to the
// line discipline.

// The text area holds the end of the line being typed, and nothing
// else: enough for a keyboard's corrections and a composition, and
// never a pasted megabyte, which would make every key after it slow.
const FINAL = 256;

function final(texto) {
	if (texto.length <= FINAL)
		return texto;
	const resto = texto.slice(-FINAL);
	// Not half of a character of two UTF-16 units.
	return /^[\uDC00-\uDFFF]/.test(resto) ? resto.slice(1) : resto;
}

// What a key that is not text sends, or null.
function control(e) {
	if (e.key === "Enter")
		return "\r";
	if (e.ctrlKey && !e.altKey && !e.metaKey && /^[a-z]$/i.test(e.key))
		return String.fromCharCode(e.key.toUpperCase().charCodeAt(0) - 64);
	return null;
}

// The browser's own: find, the address bar, print, save, reload.
const NAVEGADOR = new Set(["f", "l", "p", "s", "r"]);

const EDICION = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown",
    "Home", "End", "Delete", "Insert", "Escape"]);

const MODIFICADORES = ["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock"];

// A paste goes to the line a piece at a time.
const PIEZA_PEGADA = 2048;

function quieto(e) {
	e.stopPropagation();
}

export class Entrada {
	// caja: the terminal's box; pantalla: pantalla.js's; linea: the
	// line discipline; salida: salida.js's; estado: where the program
	// is (estado.js).  recibir(datos) takes keys as a terminal sends
	// them; largo(si) shows or hides the way to leave a long paste for
	// a new run.
	constructor({ caja, pantalla, linea, salida, estado, recibir, largo }) {
		this.caja = caja;
		this.pantalla = pantalla;
		this.linea = linea;
		this.salida = salida;
		this.estado = estado;
		this.recibir = recibir;
		this.largo = largo;
		// What the page last put in the text area, or found there: what
		// a keyboard does to it since is what the person typed.
		this.puesto = "";
		// A paste waits here, from pegadoDesde.
		this.pegado = "";
		this.pegadoDesde = 0;
		this.pegando = false;
		this.toque = false;
		this.dedo = null;
		this.escuchar();
	}

	ponerTeclado(texto) {
		const teclado = this.pantalla.teclado;
		if (teclado.value !== texto)
			teclado.value = texto;
		this.puesto = texto;
	}

	igualarTeclado() {
		this.ponerTeclado(final(this.linea.texto()));
	}

	igualar() {
		const antes = this.puesto;
		const ahora = this.pantalla.teclado.value;
		this.puesto = ahora;
		if (ahora.startsWith(antes)) {
			this.recibir(ahora.slice(antes.length));
			return;
		}
		let comun = 0;
		while (comun < antes.length && comun < ahora.length &&
		    antes[comun] === ahora[comun])
			comun++;
		// Not in the middle of a character of two UTF-16 units.
		if (comun > 0 && /[\uDC00-\uDFFF]/.test(antes[comun]))
			comun--;
		this.recibir("\x7f".repeat(Array.from(antes.slice(comun)).length) +
		    ahora.slice(comun));
	}

	// Keys from the line edited in the text area, then the keys given.
	enviar(datos) {
		this.igualar();
		this.recibir(datos);
		this.igualarTeclado();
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

	// The text goes to the line as typed, its line breaks Enter; the
	// browser does not put it in the text area.
	pegar(e) {
		e.stopPropagation();
		const texto = e.clipboardData?.getData("text/plain") ?? "";
		if (texto === "")
			return;
		e.preventDefault();
		this.pegado = this.pegado.slice(this.pegadoDesde) +
		    texto.replace(/\r\n?/g, "\n");
		this.pegadoDesde = 0;
		if (!this.pegando)
			this.alimentar();
	}

	copiar() {
		const seleccion = this.pantalla.seleccion();
		if (seleccion !== "")
			navigator.clipboard?.writeText(seleccion).catch(() => {});
	}

	tecla(e) {
		e.stopPropagation();
		if (e.isComposing || e.keyCode === 229 || e.key === "Tab")
			return;
		if ((e.ctrlKey || e.metaKey) && !e.altKey &&
		    NAVEGADOR.has(e.key.toLowerCase()))
			return;
		// The text area may hold the selection for the browser's menu's
		// Copy; the next key finds the line there again.
		if (!e.ctrlKey && !e.altKey && !e.metaKey)
			this.igualarTeclado();
		const k = e.key.toLowerCase();
		if (e.ctrlKey && e.shiftKey && k === "c") {
			e.preventDefault();
			this.copiar();
			return;
		}
		// Ctrl+V and Ctrl+Shift+V are the browser's paste.
		if (e.ctrlKey && k === "v")
			return;
		if (e.key === "PageUp" || e.key === "PageDown") {
			e.preventDefault();
			this.pantalla.pasarPagina(e.key === "PageUp" ? -1 : 1);
			return;
		}
		const datos = control(e);
		if (this.estado.que === "tecla" && !MODIFICADORES.includes(e.key)) {
			e.preventDefault();
			this.recibir(datos ?? e.key);
		} else if (datos !== null) {
			e.preventDefault();
			this.enviar(datos);
		} else if (EDICION.has(e.key)) {
			// The line is edited at its end only, as in a terminal.
			e.preventDefault();
		}
	}

	escrito(e) {
		e.stopPropagation();
		if (e.target !== this.pantalla.teclado)
			return;
		this.igualar();
		if (!e.isComposing)
			this.igualarTeclado();
	}

	// A finger dragged on the terminal scrolls through its earlier
	// lines; once they end, the page scrolls.
	arrastrar(e) {
		if (this.dedo === null)
			return;
		const usado = this.pantalla.desplazar(this.dedo - e.touches[0].clientY);
		if (usado === null)
			return;
		e.preventDefault();
		this.dedo -= usado;
	}

	escuchar() {
		const caja = this.caja;
		caja.addEventListener("keydown", (e) => this.tecla(e), true);
		caja.addEventListener("keypress", quieto, true);
		caja.addEventListener("keyup", quieto, true);
		caja.addEventListener("input", (e) => this.escrito(e), true);
		caja.addEventListener("compositionstart", quieto, true);
		caja.addEventListener("compositionupdate", quieto, true);
		caja.addEventListener("compositionend", (e) => this.escrito(e), true);
		caja.addEventListener("paste", (e) => this.pegar(e), true);
		// A press on the terminal, to select or to tap, leaves the keys
		// in the text area, or brings them back to it; xterm still
		// selects.  A right press offers the selection to the menu.
		caja.addEventListener("mousedown", (e) => {
			if (e.target === this.pantalla.teclado)
				return;
			e.preventDefault();
			this.pantalla.enfocar();
			if (e.button === 2)
				this.pantalla.ofrecerSeleccion(e);
		}, true);
		// A tap on the terminal answers the key wait, as a phone has no
		// key to spare for it.  A tap is known by the pointer that went
		// down: iOS before 18.3 says "mouse" in the click's pointerType.
		caja.addEventListener("pointerdown", (e) => {
			this.toque = e.pointerType === "touch";
		});
		caja.addEventListener("click", () => {
			if (this.toque && this.estado.que === "tecla")
				this.recibir(" ");
			this.toque = false;
		});
		caja.addEventListener("touchstart", (e) => {
			this.toque = true;
			this.dedo = e.touches.length === 1 ? e.touches[0].clientY : null;
		}, { passive: true });
		caja.addEventListener("touchmove", (e) => this.arrastrar(e),
		    { passive: false });
	}
}
