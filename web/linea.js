// The terminal's line discipline, as a Unix terminal's in its usual
// (canonical) mode: keys are echoed and kept in a line that Backspace
// and Ctrl+U edit, and only Enter hands the line to the program.
// Ctrl+D hands over what the line holds without an end of line, and on
// an empty line it is the end of the input.  Ctrl+C is for the page.
//
// The programs read and write Windows-1252, so a line goes to them in
// it; a character that it lacks goes as "?".

const bytes1252 = new Map();
{
	const decodificador = new TextDecoder("windows-1252");
	for (let b = 0x80; b < 0x100; b++)
		bytes1252.set(decodificador.decode(Uint8Array.of(b)), b);
}

function a1252(texto) {
	const salida = new Uint8Array(texto.length);
	let n = 0;
	for (const c of texto) {
		const p = c.codePointAt(0);
		salida[n++] = p < 0x80 ? p : bytes1252.get(c) ?? 0x3f;
	}
	return salida.subarray(0, n);
}

// Where an escape sequence (an arrow key, a function key) ends: after
// ESC [ and its parameters the final byte, after ESC O one byte more.
function finDeEscape(teclas, i) {
	if (teclas[i + 1] === "[") {
		let j = i + 2;
		while (j < teclas.length && !(teclas[j] >= "@" && teclas[j] <= "~"))
			j++;
		return j + 1;
	}
	return i + (teclas[i + 1] === "O" ? 3 : 2);
}

// An accent that some keyboards type after its letter takes no place
// of its own on the screen: erasing it erases nothing there.
function borrar(c) {
	return /\p{M}/u.test(c) ? "" : "\b \b";
}

export class Linea {
	// eco(texto) shows text at the terminal.
	constructor(eco) {
		this.eco = eco;
		this.cola = [];		// lines handed over; an empty one is an end
		this.actual = [];	// characters of the line being typed
	}

	// Takes keys, typed or pasted; false when one of them was Ctrl+C.
	recibir(datos) {
		const teclas = Array.from(datos);
		let eco = "";
		for (let i = 0; i < teclas.length; i++) {
			const c = teclas[i];
			if (c === "\r" || c === "\n") {
				this.entregar("\n");
				eco += "\r\n";
			} else if (c === "\x7f" || c === "\b") {
				if (this.actual.length > 0)
					eco += borrar(this.actual.pop());
			} else if (c === "\x15") {
				eco += this.actual.map(borrar).join("");
				this.actual = [];
			} else if (c === "\x04") {
				this.entregar("");
			} else if (c === "\x03") {
				this.eco(eco + "^C");
				this.descartar();
				return false;
			} else if (c === "\x1b") {
				i = finDeEscape(teclas, i) - 1;
			} else if (c >= " " || c === "\t") {
				this.actual.push(c);
				eco += c;
			}
		}
		this.eco(eco);
		return true;
	}

	// A letter and the accent typed after it, as some keyboards give
	// them, go as the one letter the person sees.
	entregar(fin) {
		this.cola.push(a1252(this.texto().normalize("NFC") + fin));
		this.actual = [];
	}

	// The line being typed.
	texto() {
		return this.actual.join("");
	}

	// Whether a read would find something: a line, or the end.
	lista() {
		return this.cola.length > 0;
	}

	// At most n bytes of the first line, as a read at a terminal gets
	// them; nothing at all for the end of the input.
	leer(n) {
		const linea = this.cola[0];
		if (linea.length <= n) {
			this.cola.shift();
			return linea;
		}
		this.cola[0] = linea.subarray(n);
		return linea.subarray(0, n);
	}

	// Drops what was typed and not yet read.
	descartar() {
		this.cola = [];
		this.actual = [];
	}
}
