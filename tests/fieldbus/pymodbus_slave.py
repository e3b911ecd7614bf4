#!/usr/bin/python3
"""A Modbus RTU slave of Debian's python3-pymodbus on a serial port, as an independent peer.

pymodbus_slave.py PORT SLAVE START=V,V,... [START=V,...]
Holds the given values (16-bit, negative ones as two's complement) in its holding registers
from START on (zero-based register numbers); every other register of 0-511 reads 0. Prints
"ready" once the server runs and serves until it is stopped.
"""
import asyncio
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartAsyncSerialServer
from pymodbus.transaction import ModbusRtuFramer


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    port, slave = sys.argv[1], int(sys.argv[2])
    values = [0] * 512
    for spec in sys.argv[3:]:
        start, _, text = spec.partition("=")
        for i, word in enumerate(text.split(",")):
            values[int(start) + i] = int(word, 0) & 0xFFFF
    block = ModbusSequentialDataBlock(0, values)
    store = ModbusSlaveContext(hr=block, zero_mode=True)
    context = ModbusServerContext(slaves={slave: store}, single=False)

    async def run():
        server = await StartAsyncSerialServer(context=context, framer=ModbusRtuFramer,
                                              port=port, baudrate=115200, timeout=0.005,
                                              defer_start=True)
        await server.start()
        print("ready", flush=True)
        await server.serve_forever()

    asyncio.run(run())


if __name__ == "__main__":
    main()
