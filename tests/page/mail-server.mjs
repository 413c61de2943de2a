// A real STARTTLS SMTP server on 127.0.0.1 for the page's mail (the mail
// tests' tests/mail/smtp_server.py) under a throwaway CA, and the
// page-test-server options that send the back end's mail there.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const serverScript = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../mail/smtp_server.py');

// The account the server accepts; the shop's settings name it.
export const MAIL_ACCOUNT = Object.freeze({ user: 'owner@gmail.com', password: 'abcd efgh ijkl mnop' });

const makeCertificates = `set -e
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \\
  -days 2 -subj '/CN=Throwaway Test CA' -addext basicConstraints=critical,CA:TRUE \\
  -addext keyUsage=critical,keyCertSign
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout smtp.key -out smtp.csr \\
  -subj /CN=smtp.gmail.com
printf 'subjectAltName=DNS:smtp.gmail.com\\nextendedKeyUsage=serverAuth\\n' > smtp.ext
openssl x509 -req -in smtp.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out smtp.pem -days 2 -extfile smtp.ext
`;

export async function startMailServer() {
  const folder = mkdtempSync(path.join(tmpdir(), 'qt-smtp-'));
  execFileSync('bash', ['-c', makeCertificates], { cwd: folder, stdio: 'ignore' });
  const out = path.join(folder, 'out');
  mkdirSync(out);
  const holdFile = path.join(folder, 'hold');
  const child = spawn('/usr/bin/python3', [serverScript, '--out', out, '--cert', path.join(folder, 'smtp.pem'),
    '--key', path.join(folder, 'smtp.key'), '--data-delay-file', holdFile], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`smtp_server.py exited with ${code} (is python3-aiosmtpd installed?)`)));
    createInterface({ input: child.stdout }).once('line', (line) => {
      const match = /^listening (\d+)$/.exec(line);
      if (match) resolve(Number(match[1]));
      else reject(new Error(`unexpected first line from smtp_server.py: ${line}`));
    });
  });
  child.removeAllListeners('exit');

  return {
    serverArgs: ['--smtp-connect-to', `127.0.0.1:${port}`, '--smtp-ca-file', path.join(folder, 'ca.pem')],

    // The messages received so far, in order, as the server parsed them; each
    // part's decoded text (or bytes) added as `text` / `bytes`.
    messages() {
      const list = [];
      for (let n = 1; existsSync(path.join(out, `message-${n}.json`)); n += 1) {
        const message = JSON.parse(readFileSync(path.join(out, `message-${n}.json`), 'utf8'));
        for (const part of message.parts) {
          part.bytes = Buffer.from(part.payload_b64, 'base64');
          part.text = part.bytes.toString('utf8');
        }
        list.push(message);
      }
      return list;
    },

    // While held, the server keeps every mail's data unanswered.
    hold() { writeFileSync(holdFile, ''); },
    release() { rmSync(holdFile, { force: true }); },

    async close() {
      child.kill('SIGTERM');
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
