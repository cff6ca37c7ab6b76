
// Added to xterm's module by xterm.cmake, which has xterm make its
// <style> elements here.  Under the site's policy (politica.txt, style
// from the site's files only) a browser ignores a <style> element's
// text, and the terminal is left with neither its colours nor its
// font.  A style sheet made by script is no inline style: the policy
// lets it be.  What xterm does with its element goes on as before: it
// puts it in the terminal, where a <template> shows nothing, sets its
// text, which goes to the sheet, and removes it, which takes the sheet
// away.  A browser without such sheets gets the <style> element, as
// with npm's xterm.
function programasHojaDeEstilo(documento) {
	if (!("adoptedStyleSheets" in documento))
		return documento.createElement("style");
	const elemento = documento.createElement("template");
	const hoja = new documento.defaultView.CSSStyleSheet();
	const quitar = elemento.remove.bind(elemento);
	let texto = "";
	// The sheet applies to the document, or to the shadow root that
	// holds the terminal, known once xterm has put the element there.
	let raiz = null;
	Object.defineProperty(elemento, "textContent", {
		get: () => texto,
		set: (nuevo) => {
			texto = String(nuevo);
			hoja.replaceSync(texto);
			if (raiz === null) {
				raiz = elemento.isConnected ? elemento.getRootNode() : documento;
				raiz.adoptedStyleSheets = [...raiz.adoptedStyleSheets, hoja];
			}
		},
	});
	elemento.remove = () => {
		if (raiz !== null)
			raiz.adoptedStyleSheets = raiz.adoptedStyleSheets.filter((h) => h !== hoja);
		raiz = null;
		quitar();
	};
	return elemento;
}
