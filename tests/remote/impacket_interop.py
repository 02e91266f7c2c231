#!/usr/bin/python3
"""Interoperation of the remote station transport with an independent implementation, impacket.

  impacket_interop.py PEER STATION

PEER is remote_interop_peer (CRemoteLink on standard input and output), STATION is varno-station.
impacket serves the station interface for the program's client and calls the program's callback
server; then it drives varno-station as a client and serves the callback for it. Everything runs on
127.0.0.1 with free high ports; every wait has a deadline.
"""

import queue
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

from impacket.dcerpc.v5 import rpcrt, transport
from impacket.dcerpc.v5.dtypes import LONG
from impacket.dcerpc.v5.ndr import NDRCALL, NDRUniConformantArray
from impacket.uuid import uuidtup_to_bin

STATION = ('86640837-5de8-4462-8c52-373b44d61d02', '1.0')
CALLBACK = ('38084352-7bf9-493b-b44b-ab82ce454ed1', '1.0')
NDR20 = ('8a885d04-1ceb-11c9-9fe8-08002b104860', '2.0')
NDR64 = ('71710533-beba-4937-8319-b5dbef9ccc36', '1.0')
FEATURES = bytes.fromhex('2c1cb76c129840450300000000000000') + struct.pack('<HH', 1, 0)
DEADLINE = 10


class Words(NDRUniConformantArray):
    item = '<H'


def packed(text):
    """A text as the calls carry it: 2 x length bytes, the text, a zero, zero filler."""
    raw = text + b'\0' * len(text)
    return [int.from_bytes(raw[i:i + 2], 'little') for i in range(0, len(raw), 2)]


def unpacked(words, length):
    raw = b''.join(w.to_bytes(2, 'little') for w in words)[:2 * length]
    return raw.split(b'\0', 1)[0]


CLIENT_FIELDS = (('a0', LONG), ('a1', LONG), ('a2', LONG), ('a3', LONG), ('clientValue', LONG),
                 ('nameLength', LONG), ('name', Words))


class ClientConnect(NDRCALL):
    opnum = 0
    structure = CLIENT_FIELDS


class ClientSend(NDRCALL):
    opnum = 2
    structure = CLIENT_FIELDS + (('textLength', LONG), ('text', Words))


class DeliverText(NDRCALL):
    opnum = 0
    structure = (('textLength', LONG), ('text', Words))


def client_call(call_class, text=None, name=b'Kelb', address=(127, 0, 0, 1)):
    call = call_class()
    for i, part in enumerate(address):
        call['a%d' % i] = part
    call['clientValue'] = 1000
    call['nameLength'] = len(name)
    call['name'] = packed(name)
    if text is not None:
        call['textLength'] = len(text)
        call['text'] = packed(text)
    return call


def deliver_call(text):
    call = DeliverText()
    call['textLength'] = len(text)
    call['text'] = packed(text)
    return call


failures = []


def check(condition, what):
    print(('ok   ' if condition else 'FAIL ') + what, flush=True)
    if not condition:
        failures.append(what)


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def wait_listening(port):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.02)
    return False


class Recorder:
    """Calls an impacket server received, as (opnum, stub)."""

    def __init__(self):
        self.calls = queue.Queue()

    def callbacks(self, opnums):
        def make(opnum):
            def handle(stub):
                self.calls.put((opnum, bytes(stub)))
                return b''
            return handle
        return {opnum: make(opnum) for opnum in opnums}

    def next(self):
        return self.calls.get(timeout=DEADLINE)


def impacket_server(interface, opnums):
    recorder = Recorder()
    server = rpcrt.DCERPCServer()
    server.addCallbacks(interface, '', recorder.callbacks(opnums))
    server.daemon = True
    server.start()
    port = server.getListenPort()
    wait_listening(port)
    # The readiness probe above was a connection too; impacket takes the next one after it.
    return port, recorder


def dce_to(port, interface):
    rpc = transport.DCERPCTransportFactory('ncacn_ip_tcp:127.0.0.1[%d]' % port)
    rpc.set_connect_timeout(DEADLINE)
    dce = rpc.get_dce_rpc()
    dce.connect()
    dce.get_rpc_transport().get_socket().settimeout(DEADLINE)
    dce.bind(uuidtup_to_bin(interface))
    return dce


class Peer:
    """remote_interop_peer with a line reader that never blocks the test beyond its deadline."""

    def __init__(self, program, station_port, callback_port):
        self.process = subprocess.Popen([program, str(station_port), str(callback_port)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip('\n'))

    def command(self, line):
        self.process.stdin.write(line + '\n')
        self.process.stdin.flush()

    def expect(self, prefix):
        """The next line starting with prefix; other lines on the way are kept for expect_seen."""
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            if line.startswith(prefix):
                return line[len(prefix):]
            print('     peer: ' + line, flush=True)
        return None


def raw_exchange(port, pdus, source='127.0.0.1'):
    """Sends whole PDUs built with impacket's structures; returns the PDUs that come back."""
    answers = []
    with socket.socket() as sock:
        sock.settimeout(DEADLINE)
        sock.bind((source, 0))
        sock.connect(('127.0.0.1', port))
        for pdu in pdus:
            sock.sendall(pdu.get_packet())
            header = sock.recv(16, socket.MSG_WAITALL)
            length = struct.unpack('<H', header[8:10])[0]
            answers.append(header + sock.recv(length - 16, socket.MSG_WAITALL))
    return answers


def bind_pdu(contexts, interface=CALLBACK):
    bind = rpcrt.MSRPCBind()
    bind['ctx_num'] = 0
    for context_id, syntax in contexts:
        item = rpcrt.CtxItem()
        item['ContextID'] = context_id
        item['TransItems'] = 1
        item['AbstractSyntax'] = uuidtup_to_bin(interface)
        item['TransferSyntax'] = syntax
        bind.addCtxItem(item)
    header = rpcrt.MSRPCHeader()
    header['type'] = rpcrt.MSRPC_BIND
    header['flags'] = rpcrt.PFC_FIRST_FRAG | rpcrt.PFC_LAST_FRAG
    header['pduData'] = bind.getData()
    return header


def request_pdu(opnum, stub, context_id=0):
    request = rpcrt.DCERPC_RawCall(opnum, stub)
    request['flags'] = rpcrt.PFC_FIRST_FRAG | rpcrt.PFC_LAST_FRAG
    request['ctx_id'] = context_id
    request['call_id'] = 2
    request['alloc_hint'] = len(stub)
    return request


def program_against_impacket(peer_program):
    print('-- the program as client of an impacket station, impacket as client of its callback')
    station_port, station = impacket_server(STATION, (0, 1, 2))
    callback_port = free_port()
    peer = Peer(peer_program, station_port, callback_port)
    try:
        check(peer.expect('started ') == '1', 'ClientConnect made to impacket')
        check(peer.expect('listening ') == '1', 'callback server listening')
        opnum, stub = station.next()
        check(opnum == 0 and stub == client_call(ClientConnect).getData(), 'ClientConnect stub as impacket forms it')

        peer.command('send ' + b'?STAT ^\r'.hex())
        check(peer.expect('sent ') == '1', 'ClientSend made')
        opnum, stub = station.next()
        check(opnum == 2 and stub == client_call(ClientSend, b'?STAT ^\r').getData(), 'ClientSend stub byte for byte')
        call = ClientSend(data=stub)
        check(unpacked(call['text'], call['textLength']) == b'?STAT ^\r', 'impacket reads the text back')

        peer.command('send ' + (b'A' * 600).hex())
        check(peer.expect('trace ') == 'Remote text of 600 characters cut to 514!', 'cut traced')
        check(peer.expect('sent ') == '1', 'long ClientSend made')
        opnum, stub = station.next()
        call = ClientSend(data=stub)
        check(call['textLength'] == 514 and unpacked(call['text'], 514) == b'A' * 514, 'long text cut to 514')

        dce = dce_to(callback_port, CALLBACK)
        dce.call(0, deliver_call(b'?STAT 1 ACK\r'))
        check(dce.recv() == b'', 'DeliverText answered with an empty stub')
        check(peer.expect('delivered ') == b'?STAT 1 ACK\r'.hex(), 'delivered text reached the window side')

        dce.set_max_fragment_size(16)
        long_text = bytes(range(1, 256)) * 12
        dce.call(0, deliver_call(long_text))
        check(dce.recv() == b'', 'fragmented DeliverText answered')
        check(peer.expect('delivered ') == long_text.hex(), 'fragments reassembled')

        # impacket sends nothing at all for an empty stub while it fragments.
        dce.set_max_fragment_size(0)
        try:
            dce.call(5, b'')
            dce.recv()
            check(False, 'unknown operation refused')
        except rpcrt.DCERPCException as error:
            check('nca_s_op_rng_error' in str(error), 'unknown operation refused: %s' % error)
        dce.disconnect()

        # Contexts 0 and 1 with interfaces the server does not know, the callback on context 2.
        rpc = transport.DCERPCTransportFactory('ncacn_ip_tcp:127.0.0.1[%d]' % callback_port)
        dce = rpc.get_dce_rpc()
        dce.connect()
        dce.bind(uuidtup_to_bin(CALLBACK), bogus_binds=2)
        dce.call(0, deliver_call(b'OK\r'))
        check(dce.recv() == b'', 'call on the third context after two refused ones')
        check(peer.expect('delivered ') == b'OK\r'.hex(), 'delivered through context 2')
        dce.disconnect()

        ack, response = raw_exchange(callback_port, [
            bind_pdu([(0, uuidtup_to_bin(NDR20)), (1, uuidtup_to_bin(NDR64)), (2, FEATURES)]),
            request_pdu(0, deliver_call(b'').getData())])
        ack = rpcrt.MSRPCBindAck(ack)
        results = [(ack.getCtxItem(i + 1)['Result'], ack.getCtxItem(i + 1)['Reason']) for i in range(ack['ctx_num'])]
        check(results == [(0, 0), (2, 2), (3, 0)], 'Windows-like bind: NDR 2.0 accepted, NDR64 refused, '
              'features acknowledged: %s' % results)
        check(ack['assoc_group'] != 0, 'association group issued')
        check(rpcrt.MSRPCRespHeader(response)['type'] == rpcrt.MSRPC_RESPONSE, 'empty delivery answered')
        check(peer.expect('delivered ') == '', 'empty delivery reached the window side')

        # Anyone but the station is closed out as it connects, before a byte is read.
        try:
            answers = raw_exchange(callback_port, [bind_pdu([(0, uuidtup_to_bin(NDR20))]),
                                                   request_pdu(0, deliver_call(b'?STAT 9 ACK\r').getData())],
                                   source='127.0.0.2')
        except (ConnectionError, struct.error):
            answers = []
        check(answers == [], 'DeliverText from 127.0.0.2 refused as it connects')
        check((peer.expect('trace ') or '').startswith('1 callback connection(s) from 127.0.0.2 refused: only the '
                                               'station 127.0.0.1'), 'refusal traced')

        peer.command('stop')
        opnum, stub = station.next()
        check(opnum == 1 and stub == client_call(ClientConnect).getData(), 'ClientDisconnect stub')
        check(peer.expect('stopped') is not None, 'stopped')
    finally:
        peer.process.kill()
        peer.process.wait(DEADLINE)


def station_against_impacket(station_program):
    print('-- varno-station called by impacket, delivering to an impacket callback server')
    callback_port, callback = impacket_server(CALLBACK, (0,))
    station = subprocess.Popen([station_program, '--port', '0', '--callback-port', str(callback_port),
                                '--listen', '127.0.0.1', '--allow', '127.0.0.1', '--allow', '127.0.0.77'],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        first = station.stdout.readline()
        check(first.startswith('varno-station on port '), 'varno-station ready: ' + first.strip())
        port = int(first.split()[3].rstrip(','))
        policy = station.stdout.readline()
        check(policy.startswith('Calls taken only from 127.0.0.1 and 127.0.0.77;'), 'who may call: ' + policy.strip())
        dce = dce_to(port, STATION)
        dce.call(0, client_call(ClientConnect))
        check(dce.recv() == b'', 'ClientConnect answered')
        dce.call(2, client_call(ClientSend, b'?VER\r'))
        check(dce.recv() == b'', 'ClientSend answered')
        delivered = b''
        end = time.monotonic() + DEADLINE
        while b'\r' not in delivered and time.monotonic() < end:
            opnum, stub = callback.next()
            call = DeliverText(data=stub)
            delivered += unpacked(call['text'], call['textLength'])
        check(delivered.startswith(b'?VER') and b'ACK' in delivered, 'the laser answered through DeliverText: %r'
              % delivered)

        # Another client while this one is connected and heard from: refused, and its line never reaches
        # the laser.
        stranger = (127, 0, 0, 77)
        answers = raw_exchange(port, [bind_pdu([(0, uuidtup_to_bin(NDR20))], STATION),
                                      request_pdu(0, client_call(ClientConnect, address=stranger).getData()),
                                      request_pdu(2, client_call(ClientSend, b'!RUN 100\r', address=stranger).getData())],
                               source='127.0.0.77')
        faults = [(a[2], struct.unpack('<I', a[24:28])[0]) for a in answers[1:]]
        check(faults == [(rpcrt.MSRPC_FAULT, 5)] * 2, 'a second client and its line refused: %s' % faults)
        # Called back is only the caller's own address.
        try:
            dce.call(0, client_call(ClientConnect, address=(127, 0, 0, 2)))
            dce.recv()
            check(False, 'a callback to another address refused')
        except rpcrt.DCERPCException as error:
            check('rpc_s_access_denied' in str(error), 'a callback to another address refused: %s' % error)
        dce.call(2, client_call(ClientSend, b'?LEV\r'))
        check(dce.recv() == b'', 'the client goes on')
        dce.call(1, client_call(ClientConnect))
        check(dce.recv() == b'', 'ClientDisconnect answered')
        dce.disconnect()
    finally:
        station.send_signal(signal.SIGTERM)
        check(station.wait(DEADLINE) == 0, 'varno-station ends cleanly on SIGTERM')


def main():
    signal.alarm(120)  # impacket's transport can spin on a peer that breaks off mid-PDU
    program_against_impacket(sys.argv[1])
    station_against_impacket(sys.argv[2])
    if failures:
        print('%d check(s) failed' % len(failures))
        return 1
    print('all checks passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
