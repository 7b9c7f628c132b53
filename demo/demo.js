'use strict';

// The host publishes its port in this page's local storage; the defaults are the host's own.
const PORT_KEY = 'OrvanePluginHost_Port';
const DEFAULT_HTTP_PORT = 11754;
const DEFAULT_HTTPS_PORT = 11755;

const $ = (id) => document.getElementById(id);

function initialPorts() {
  const query = new URLSearchParams(location.search);
  const published = Number(localStorage.getItem(PORT_KEY)) || 0;
  const http = Number(query.get('http')) || (location.protocol === 'http:' && published) || DEFAULT_HTTP_PORT;
  const https = Number(query.get('https')) || (location.protocol === 'https:' && published) || DEFAULT_HTTPS_PORT;
  if (query.get('host')) $('host').value = query.get('host');
  $('httpPort').value = http;
  $('httpsPort').value = https;
  $('portSource').textContent = published ? `published port: ${published}` : 'no published port, using the defaults';
}

function endpoint(secure) {
  return secure
    ? `https://${$('host').value}:${$('httpsPort').value}/`
    : `http://127.0.0.1:${$('httpPort').value}/`;
}

// Text to base64 through its UTF-8 bytes, as the plugin expects binary data.
function toBase64(text) {
  let binary = '';
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

async function send(command, secure) {
  $('reply').textContent = '';
  $('error').textContent = '';
  const url = endpoint(secure);
  try {
    // application/json makes the browser send the cross-origin preflight first.
    const response = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(command),
    });
    const body = await response.text();
    if (!response.ok) throw new Error(`the host answered ${response.status}${body ? ': ' + body : ''}`);
    $('reply').textContent = body;
    $('reply').dataset.via = secure ? 'https' : 'http';
  } catch (error) {
    $('error').textContent = `Request to ${url} failed: ${error.message}`;
  }
}

const version = (secure) => () => send({ cmd: 'version' }, secure);
const digest = (secure) => () => send({ cmd: 'digest', alg: 'sha256', data: toBase64($('text').value) }, secure);

initialPorts();
$('versionHttp').addEventListener('click', version(false));
$('versionHttps').addEventListener('click', version(true));
$('digestHttp').addEventListener('click', digest(false));
$('digestHttps').addEventListener('click', digest(true));
