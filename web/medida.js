// The terminal's size in the box the page gives it: as many columns as
// the box holds, up to 80, at the largest letter size that fits them,
// and always 24 rows.

export const COLUMNAS = 80;
export const FILAS = 24;
// Letter sizes in CSS pixels: the usual one, and the least that stays
// legible on a phone; a screen too narrow for 80 columns at that gets
// fewer columns, and long lines wrap, as at a narrow terminal.
const LETRA = 15;
const LETRA_MINIMA = 12;
// xterm draws its scroll bar over the right edge of its box; the box
// is kept this much wider than the text so that the bar is beside it.
const BARRA = 14;

// The widths of one letter of the terminal's font at each size it may
// take, measured together: the page is laid out once for all of them.
function anchosDeLetra() {
	const muestras = [];
	for (let tamano = LETRA; tamano >= LETRA_MINIMA; tamano--) {
		const muestra = document.createElement("span");
		muestra.style.cssText = "position:absolute;visibility:hidden;" +
		    `white-space:pre;font-family:monospace;font-size:${tamano}px`;
		muestra.textContent = "W".repeat(40);
		muestras.push(muestra);
	}
	document.body.append(...muestras);
	const anchos = new Map(muestras.map((muestra, i) =>
	    [LETRA - i, muestra.getBoundingClientRect().width / 40]));
	for (const muestra of muestras)
		muestra.remove();
	return anchos;
}

// The letter size, the columns and one letter's width for caja.
export function medida(caja) {
	const estilo = getComputedStyle(caja);
	const libre = caja.clientWidth - parseFloat(estilo.paddingLeft) -
	    parseFloat(estilo.paddingRight) - BARRA;
	const anchos = anchosDeLetra();
	let tamano = LETRA;
	while (tamano > LETRA_MINIMA && COLUMNAS * anchos.get(tamano) > libre)
		tamano--;
	const ancho = anchos.get(tamano);
	// A pixel to spare, for the browser rounds the letters' positions.
	const columnas = Math.max(1, Math.min(COLUMNAS,
	    Math.floor((libre - 1) / ancho)));
	return { tamano, columnas, ancho };
}
