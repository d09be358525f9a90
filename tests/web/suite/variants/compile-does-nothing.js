// A variant of the page: its shaders never compile.
'use strict';
WebGLRenderingContext.prototype.compileShader = function () {};
