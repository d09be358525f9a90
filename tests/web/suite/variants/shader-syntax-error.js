// A variant of the page: each shader's source ends in a syntax error.
'use strict';
const shaderSource = WebGLRenderingContext.prototype.shaderSource;
WebGLRenderingContext.prototype.shaderSource = function (shader, text) {
  return shaderSource.call(this, shader, `${text}\n!`);
};
