// A variant of the page: its shader program never links.
'use strict';
WebGLRenderingContext.prototype.linkProgram = function () {};
