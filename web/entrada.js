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

import { Pegado } from "./pegado.js";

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

// Whether a key is the terminal's, as the page's help lists them: the
// rest are the browser's, untouched: Tab, Alt or ⌘ with any key (Back,
// Forward, the home page), the function keys, and Ctrl with the
// browser's letters or with what is not a letter (tabs, zoom).
function deLaTerminal(e) {
	if (e.altKey || e.metaKey || e.key === "Tab" || /^F[0-9]+$/.test(e.key))
		return false;
	if (!e.ctrlKey)
		return true;
	const k = e.key.toLowerCase();
	if (/^[a-z]$/.test(k))
		return !NAVEGADOR.has(k);
	return e.key === "Enter" || EDICION.has(e.key);
}

// Whether a key answers a wait for any key: a letter, Enter, Backspace,
// an edit key; a modifier, Insert (a screen reader's own) or a key of
// the system does not.
function cualquiera(e) {
	return Array.from(e.key).length === 1 || e.key === "Enter" ||
	    e.key === "Backspace" || (EDICION.has(e.key) && e.key !== "Insert");
}

function quieto(e) {
	e.stopPropagation();
}

export class Entrada {
	// caja: the terminal's box; pantalla: pantalla.js's; linea: the
	// line discipline; salida: salida.js's; estado: where the program
	// is (estado.js).  recibir(datos) takes keys as a terminal sends
	// them; largo(si) shows or hides the way to leave a long paste for
	// a new run (pegado.js).
	constructor({ caja, pantalla, linea, salida, estado, recibir, largo }) {
		this.caja = caja;
		this.pantalla = pantalla;
		this.linea = linea;
		this.salida = salida;
		this.estado = estado;
		this.recibir = recibir;
		// What the page last put in the text area, or found there: what
		// a keyboard does to it since is what the person typed.
		this.puesto = "";
		this.pegado = new Pegado({ salida, estado, largo,
		    enviar: (datos) => this.enviar(datos) });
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

	// The text goes to the line as typed, its line breaks Enter; the
	// browser does not put it in the text area.
	pegar(e) {
		e.stopPropagation();
		const texto = e.clipboardData?.getData("text/plain") ?? "";
		if (texto === "")
			return;
		e.preventDefault();
		this.pegado.pegar(texto);
	}

	// The text area under the pointer, holding what is selected in the
	// terminal, for the browser's menu to copy it: the next key puts
	// the line back.
	ofrecerSeleccion(e) {
		const seleccion = this.pantalla.seleccion();
		if (seleccion === "")
			return;
		const b = this.caja.getBoundingClientRect();
		const estilo = this.pantalla.teclado.style;
		estilo.left = `${e.clientX - b.left - 10}px`;
		estilo.top = `${e.clientY - b.top - 10}px`;
		estilo.width = estilo.height = "20px";
		this.pantalla.teclado.value = seleccion;
		this.pantalla.teclado.select();
	}

	copiar() {
		const seleccion = this.pantalla.seleccion();
		if (seleccion !== "")
			navigator.clipboard?.writeText(seleccion).catch(() => {});
	}

	tecla(e) {
		e.stopPropagation();
		if (e.isComposing || e.keyCode === 229 || !deLaTerminal(e))
			return;
		// The text area may hold the selection for the browser's menu's
		// Copy; the next key finds the line there again.
		if (!e.ctrlKey)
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
		if (!e.ctrlKey && (e.key === "PageUp" || e.key === "PageDown")) {
			e.preventDefault();
			this.pantalla.pasarPagina(e.key === "PageUp" ? -1 : 1);
			return;
		}
		const datos = control(e);
		if (this.estado.que === "tecla" && (datos !== null || cualquiera(e))) {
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
				this.ofrecerSeleccion(e);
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
