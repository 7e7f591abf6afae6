// A script file of the page's own folder: the engine runs it only when it knows its type.
window.fileScriptRan = true;
