// The plain copy of what the program wrote, which the terminal's box
// shows until xterm's terminal is made (pantalla.js): its text without
// the colour sequences, which only standard error's text carries, and
// the cursor after it, at the terminal's letter size and width, so
// that nothing moves when the terminal takes its place.

export class Copia {
	constructor() {
		this.elemento = document.createElement("pre");
		this.elemento.className = "copia";
		// What a screen reader says comes from the page's region alone:
		// a change to the copy, beside the text area in focus, was
		// read out again by Orca.
		this.elemento.setAttribute("aria-hidden", "true");
		// What the program wrote until the terminal is made, as
		// written and as the copy shows it.
		this.escrito = "";
		this.copiado = "";
		this.copiar("");
	}

	medir({ tamano, columnas, ancho }) {
		this.elemento.style.fontSize = `${tamano}px`;
		this.elemento.style.width = `${columnas * ancho}px`;
	}

	// Its nodes are made anew each time, as xterm makes its rows: what
	// moves is not the text that was there, for a screen's text that
	// moves is a jump to the eye and to the layout's metrics.  A letter
	// erased by the line discipline (Backspace, space, Backspace) goes
	// from the end of its line.
	copiar(texto) {
		this.escrito += texto;
		let copiado = this.copiado +
		    texto.replace(/\x1b\[[0-9;]*m/g, "").replace(/\r/g, "");
		while (copiado.includes("\x08 \x08"))
			copiado = copiado.replace(/[^\n\x08]?\x08 \x08/u, "");
		this.copiado = copiado;
		const cursor = document.createElement("span");
		cursor.className = "cursor";
		cursor.textContent = " ";
		this.elemento.replaceChildren(this.copiado, cursor);
	}

	// Letters shown.
	largo() {
		return this.copiado.length;
	}

	// All that was written, for the terminal that takes the copy's
	// place; nothing more is copied.
	tomar() {
		const escrito = this.escrito;
		this.escrito = "";
		return escrito;
	}
}
